#pragma once
// Result-code texts. The system message table of the graphics stand-in's codes is a
// table of our own: each code the stand-in can return has one line of text, and any
// other code reads "Unknown error 0x%08X". Texts carry no trailing line break.
//
// Threading: any thread; the table is constant.

#include <cstdarg>
#include <cstdint>

constexpr uint32_t FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr uint32_t FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

// Writes the text of messageId into buffer (size bytes, cut to fit and always
// terminated) and returns the characters written without the terminator; 0 when
// FORMAT_MESSAGE_FROM_SYSTEM is missing or the buffer is empty. Source, language and
// arguments are ignored: our texts have no inserts.
uint32_t FormatMessageA(uint32_t flags, const void* source, uint32_t messageId, uint32_t languageId, char* buffer,
                        uint32_t size, va_list* arguments);
