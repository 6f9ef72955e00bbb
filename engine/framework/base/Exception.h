#pragma once
// The engine's recoverable error: one message of at most 1023 characters. Thrown by the
// engine's Error; caught by the game thread and by the platform application's Main.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

class qenException : public std::exception {
 public:
  static constexpr size_t kMaxMessage = 1023;

  explicit qenException(const char* message) { SetMessage(message); }

  const char* GetMessage() const { return m_message; }
  const char* what() const noexcept override { return m_message; }

 private:
  void SetMessage(const char* message) {
    if (!message) message = "";
    size_t length = strnlen(message, kMaxMessage);
    memcpy(m_message, message, length);
    m_message[length] = '\0';
  }

  char m_message[kMaxMessage + 1];
};
