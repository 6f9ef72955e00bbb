#pragma once
// The script host under test: a fresh base folder holding a package with the scripts,
// an application that records printed text, boxes and the clipboard, and the manager
// started on those scripts. Fatal errors become qenTest::FatalError.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/script/ScriptBinding.h"
#include "engine/script/ScriptManager.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace qenTest {

// Boxes go through the message-box handler as the SDL application sends them; the
// clipboard and the video size are plain fields.
class ScriptTestApp : public ThrowingApp {
 public:
  int InfoMessageBox(const char* format, ...) override QEN_PRINTF_FORMAT(2, 3) {
    char text[PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    static const qenMessageBoxButton_t buttons[] = {
        {0, 1, "No"},
        {QEN_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "Yes"},
    };
    qenMessageBoxData_t box{QEN_MESSAGEBOX_INFORMATION, "Info", text, 2, buttons};
    return qenPlatform::ShowMessageBoxWith(box, nullptr);
  }
  void SetClipboardText(const char* text) override { clipboard = text != nullptr ? text : ""; }
  void SetVideoSize(int width, int height) {
    m_windowWidth = width;
    m_windowHeight = height;
  }

  std::string clipboard;
};

struct scriptPrinted_t {
  std::string text;
  bool warning = false;
};

inline std::vector<scriptPrinted_t>& ScriptPrinted() {
  static std::vector<scriptPrinted_t> s_printed;
  return s_printed;
}

// Answers of the Info box in order (0 Yes, 1 No, -1 closed); the texts it showed.
inline std::vector<int>& BoxAnswers() {
  static std::vector<int> s_answers;
  return s_answers;
}
inline std::vector<std::string>& BoxTexts() {
  static std::vector<std::string> s_texts;
  return s_texts;
}
// Runs before the box answers (a test rewrites the scripts there).
inline std::function<void()>& BeforeBoxAnswer() {
  static std::function<void()> s_hook;
  return s_hook;
}
inline int& QuitRequests() {
  static int s_count = 0;
  return s_count;
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenPlatform::cApp = &m_app;
    ScriptPrinted().clear();
    BoxAnswers().clear();
    BoxTexts().clear();
    BeforeBoxAnswer() = nullptr;
    QuitRequests() = 0;
    m_previousSink = qenPlatform::SetConsoleSink([](const qenColor_t& color, const char* text) {
      const bool yellow = color.r == 255 && color.g == 255 && color.b == 0;
      ScriptPrinted().push_back({text, yellow});
    });
    m_previousBox = qenPlatform::SetMessageBoxHandler([](const qenMessageBoxData_t& data, void*) {
      BoxTexts().push_back(data.message != nullptr ? data.message : "");
      if (BeforeBoxAnswer()) {
        BeforeBoxAnswer()();
      }
      if (BoxAnswers().empty()) {
        return -1;
      }
      int answer = BoxAnswers().front();
      BoxAnswers().erase(BoxAnswers().begin());
      return answer;
    });
    qenScriptManager::SetQuitRequest([] { QuitRequests()++; });
    std::filesystem::create_directories(m_outer.Path() / "base");
    m_base = (m_outer.Path() / "base").string();
    m_args = std::make_unique<args_t>(std::vector<std::string>{"SkarnEX", "-basepath", m_base});
    m_app.SetArgs(m_args->argc(), m_args->argv.data());
    m_app.SetLogStream(m_log = std::tmpfile());
    qen::ResetPakFile();
    qen::cPakFile->Init();  // qf_basepath is the base folder
    SetBasePathSource([] { return qenStr(cvarBasePath.GetString()); });
  }

  void TearDown() override {
    if (qen::cScriptManager->GetEngine() != nullptr) {
      qen::cScriptManager->Shutdown();
    }
    for (void* owner : m_delegateOwners) {
      RemoveDelegate(qenScriptManager::GetInitDelegates(), "OnScriptObjectInit", owner);
    }
    qenScript::SetMaxPortabilityForTests(-1);
    qenScriptManager::SetQuitRequest(nullptr);
    qen::ResetPakFile();
    SetBasePathSource(nullptr);
    Cvar_ResetAll();
    qenPlatform::SetMessageBoxHandler(m_previousBox);
    qenPlatform::SetConsoleSink(m_previousSink);
    m_app.SetLogStream(nullptr);
    if (m_log != nullptr) {
      std::fclose(m_log);
    }
    qenPlatform::ResetApp();
  }

  // Mounts a package "scripts.qpk" holding the files (name -> text).
  void Mount(const std::map<std::string, std::string>& files, const char* package = "scripts.qpk") {
    qenFixture::ZipWriter writer;
    for (const auto& [name, text] : files) {
      writer.AddDeflated(name, text);
    }
    m_outer.Write(std::string("base/") + package, writer.Build());
    qen::cPakFile->LoadZipFile(package, true, true);
  }

  // Mounts "scripts/main.txt" with the text and starts the host.
  void Start(const std::string& mainText) {
    Mount({{"scripts/main.txt", mainText}});
    qen::cScriptManager->Init();
  }

  // Runs a core function by declaration; the context then holds its return value.
  AngelScript::asIScriptContext* Run(const char* declaration) {
    EXPECT_TRUE(qen::cScriptManager->PrepareByDecl(declaration)) << declaration;
    EXPECT_TRUE(qen::cScriptManager->Execute()) << declaration;
    return qen::cScriptManager->GetContext();
  }
  float RunFloat(const char* declaration) { return Run(declaration)->GetReturnFloat(); }
  int RunInt(const char* declaration) { return static_cast<int>(Run(declaration)->GetReturnDWord()); }
  bool RunBool(const char* declaration) { return Run(declaration)->GetReturnByte() != 0; }

  // Everything printed since SetUp, joined; the warnings alone.
  static std::string PrintedText(bool warningsOnly = false) {
    std::string text;
    for (const scriptPrinted_t& line : ScriptPrinted()) {
      if (!warningsOnly || line.warning) {
        text += line.text;
      }
    }
    return text;
  }
  static bool WasPrinted(const std::string& text) { return PrintedText().find(text) != std::string::npos; }

  // Calls register(engine) from "OnScriptObjectInit" for the rest of the test.
  template <class Owner>
  void OnScriptObjectInit(Owner* owner, void (Owner::*function)()) {
    AddDelegate(qenScriptManager::GetInitDelegates(), qenMakeDelegate(owner, function, "OnScriptObjectInit"));
    m_delegateOwners.push_back(owner);
  }

  const std::string& Base() const { return m_base; }
  TempDir& Outer() { return m_outer; }

  ScriptTestApp m_app;

 private:
  TempDir m_outer;
  std::string m_base;
  std::unique_ptr<args_t> m_args;
  FILE* m_log = nullptr;
  std::vector<void*> m_delegateOwners;
  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
  qenPlatform::messageBoxFn_t m_previousBox = nullptr;
};

// The same tests with native bindings and with generic wrappers.
class ScriptBindingTest : public ScriptTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    qenScript::SetMaxPortabilityForTests(GetParam() ? 1 : 0);
  }
};

inline std::string BindingName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Generic" : "Native";
}

}  // namespace qenTest
