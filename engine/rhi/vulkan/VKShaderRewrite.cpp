// The device-free half of Vulkan shader compilation: the GLSL type table and the layout of
// a stage's global block, the rewrite of a preprocessed source into Vulkan GLSL, and the
// run of the external compiler.

#include <cstdio>
#include <cstring>

#include "engine/framework/Lexer.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/ChildProcess.h"
#include "engine/platform/windows/Registry.h"
#include "engine/rhi/vulkan/VKShader.h"

namespace {

// The size is what the value itself occupies and the alignment is what its offset is rounded to;
// qenVKPlaceUniform needs both. The other numbers pass into uniformMember_t unchanged.
struct glslType_t {
  const char* name;
  uint32_t elementSize;
  int32_t type;
  int32_t alignment;
  int32_t rows;
  int32_t columns;
};

constexpr glslType_t kGLSLTypes[] = {
    {"float", 4, 3, 4, 1, 1},  {"vec2", 8, 3, 8, 2, 1},   {"vec3", 12, 3, 16, 3, 1}, {"vec4", 16, 3, 16, 4, 1},
    {"ivec2", 8, 1, 4, 2, 1},  {"ivec3", 12, 1, 4, 3, 1}, {"ivec4", 16, 1, 4, 4, 1}, {"mat2", 16, 3, 4, 2, 2},
    {"mat3", 36, 3, 4, 3, 3},  {"mat4", 64, 3, 16, 4, 4},
};
// Used for a type name that is not in the table, such as int, and counts it as one 4-byte value. A
// larger type therefore needs a row of its own, or the uniforms after it are placed too early.
constexpr glslType_t kOtherType = {"", 4, 1, 4, 1, 1};

const glslType_t& TypeOf(const char* name) {
  for (const glslType_t& type : kGLSLTypes) {
    if (std::strcmp(type.name, name) == 0) {
      return type;
    }
  }
  return kOtherType;
}

// The alignment must not be 0. With 16, a value of 20 becomes (20 + 15) / 16 * 16 = 32, while 32
// stays 32.
uint64_t RoundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

bool IsSpace(const qenVKToken_t& token) {
  return token.type == qenLexer::TT_BLANK || token.type == qenLexer::TT_NEWLINE;
}

// The index of the next token after i that is not white space, or the token count.
uint32_t NextSolid(const qenArray<qenVKToken_t>& tokens, uint32_t i) {
  // The step comes before the test, so the token at i is itself never the result. The result can
  // equal the token count, so callers compare it with Length() before indexing.
  for (++i; i < tokens.Length() && IsSpace(tokens[i]); ++i) {
  }
  return i;
}

// The reader's report of a wrong token.
bool Expected(qenStr& error, const char* what, const qenArray<qenVKToken_t>& tokens, uint32_t at, int32_t expectedType) {
  if (at >= tokens.Length()) {
    error = qenStr(qenStr::Format("Expected %s, but found: %s (%i : %i)", what, "end of file", qenLexer::TT_END,
                                  expectedType));
  } else {
    error = qenStr(qenStr::Format("Expected %s, but found: %s (%i : %i)", what, tokens[at].text.c_str(),
                                  tokens[at].type, expectedType));
  }
  return false;
}

// A word at index at, else the report.
bool ExpectWord(const qenArray<qenVKToken_t>& tokens, uint32_t at, qenStr& error) {
  if (at < tokens.Length() && tokens[at].type == qenLexer::TT_IDENTIFIER) {
    return true;
  }
  error = qenStr(qenStr::Format("Invalid token: %s", at < tokens.Length() ? tokens[at].text.c_str() : ""));
  return Expected(error, "identifier", tokens, at, qenLexer::TT_IDENTIFIER);
}

// Indexed by stage, so the order must follow the stage constants.
constexpr const char* kStageNames[qenVKShader::NUM_STAGES] = {"SHADER_VERTEX", "SHADER_PIXEL", "SHADER_GEOMETRY",
                                                              "SHADER_COMPUTE"};
// glslangValidator tells the stage from the file extension, so these decide what the source is
// compiled as.
constexpr const char* kStageExtensions[2] = {".vert", ".frag"};

}  // namespace

uint32_t qenVKGLSLTypeSize(const char* type) { return TypeOf(type).elementSize; }

uniformMember_t qenVKGLSLUniformMember(const char* name, const char* type, int32_t count) {
  const glslType_t& row = TypeOf(type);
  uniformMember_t member;
  member.name = name;
  member.type = row.type;
  member.alignment = row.alignment;
  member.rows = row.rows;
  member.columns = row.columns;
  member.count = count;
  return member;
}

// Rounds the running size up to the member's alignment, returns that as the offset and moves the
// running size past the member. After a float the size is 4; a vec4 then goes to 16 and leaves 32;
// a float[3] goes to 32 and leaves 80, each element taking 16 bytes.
uint64_t qenVKPlaceUniform(uint64_t& runningSize, const uniformMember_t& member, uint64_t elementSize) {
  // Array elements in a std140 uniform block start at multiples of 16, whatever their type, so an
  // array ignores the alignment from the table.
  const uint64_t alignment = member.count >= 2 ? 16 : static_cast<uint64_t>(member.alignment);
  const uint64_t offset = RoundUp(runningSize, alignment);
  runningSize = offset;
  // A count of 0 or less still takes the room of one element.
  for (int32_t i = 0; i < (member.count > 0 ? member.count : 1); ++i) {
    runningSize = RoundUp(runningSize + elementSize, alignment);
  }
  return offset;
}

// The first global with the name wins. The pointer leads into globals and must not be kept across
// a change to that array.
const globalUniformVarInfo_s* qenVKStageLayout_t::Find(const char* name) const {
  for (const globalUniformVarInfo_s& var : globals) {
    if (var.name == name) {
      return &var;
    }
  }
  return nullptr;
}

// These values describe a stage without a global block, and qenVKReadStage accepts the same pair
// from an archive.
void qenVKStageLayout_t::Clear() {
  globals.Clear();
  members.Clear();
  blockBinding = -1;
  blockSize = 0;
}

// White space is kept as tokens because qenVKRewriteSource builds its output by joining token
// texts; without it neighbouring words would run together. Tokens are appended to what the array
// holds, and the lexer gets its former options back.
void qenVKTokenize(qenLexer& lexer, qenArray<qenVKToken_t>& tokens) {
  const uint32_t saved = lexer.GetOptions();
  lexer.SetOptions(qenLexer::LO_ACCEPT_UNKNOWN | qenLexer::LO_NEWLINES | qenLexer::LO_BLANK_TOKENS);
  while (lexer.Find()) {
    qenVKToken_t token;
    token.type = lexer.GetTokenType();
    token.text = lexer.GetToken();
    token.line = lexer.GetLine();
    token.column = lexer.GetColumn();
    tokens.Append(token);
  }
  lexer.SetOptions(saved);
}

// Collects uniforms declared without a layout qualifier and assigns their offsets in source order.
// For "uniform vec4 tint; uniform float w[3];" tint gets offset 0, w gets 16, and the block size
// is 64. On failure the layout keeps what was collected up to the error.
bool qenVKParseGlobalUniforms(const qenArray<qenVKToken_t>& tokens, qenVKStageLayout_t& layout, qenStr& error) {
  layout.Clear();
  uint64_t runningSize = 0;
  bool inLayout = false;
  bool skipping = false;
  for (uint32_t i = 0; i < tokens.Length(); ++i) {
    const qenVKToken_t& token = tokens[i];
    if (token.type == qenLexer::TT_SEMICOLON) {
      inLayout = false;
      skipping = false;
      continue;
    }
    // After the word layout nothing is examined until the next semicolon, so a uniform with an
    // explicit binding stays out of the global block.
    if (token.type != qenLexer::TT_IDENTIFIER || inLayout || skipping) {
      continue;
    }
    if (token.text == "layout") {
      inLayout = true;
      continue;
    }
    if (!(token.text == "uniform")) {
      continue;
    }
    const uint32_t typeAt = NextSolid(tokens, i);
    if (!ExpectWord(tokens, typeAt, error)) {
      return false;
    }
    const uint32_t nameAt = NextSolid(tokens, typeAt);
    if (!ExpectWord(tokens, nameAt, error)) {
      return false;
    }
    int32_t count = 1;
    uint32_t at = NextSolid(tokens, nameAt);
    if (at < tokens.Length() && tokens[at].type == qenLexer::TT_LBRACKET) {
      const uint32_t numberAt = NextSolid(tokens, at);
      // The source is already preprocessed, so a macro used as the array size arrives as a number.
      // A name left in this place is an error.
      if (numberAt >= tokens.Length() || tokens[numberAt].type != qenLexer::TT_NUMBER) {
        return Expected(error, "number", tokens, numberAt, qenLexer::TT_NUMBER);
      }
      count = std::atoi(tokens[numberAt].text.c_str());
      // atoi gives 0 for text that does not start with digits, which the lower limit catches. The
      // upper limit is the one qenVKReadStage applies to archives.
      if (count < 1 || count > qenVKShader::MAX_ARRAY_COUNT) {
        return Expected(error, "array count", tokens, numberAt, qenLexer::TT_NUMBER);
      }
      const uint32_t closeAt = NextSolid(tokens, numberAt);
      if (closeAt >= tokens.Length() || tokens[closeAt].type != qenLexer::TT_RBRACKET) {
        return Expected(error, "]", tokens, closeAt, qenLexer::TT_RBRACKET);
      }
      at = NextSolid(tokens, closeAt);
    }
    const char* type = tokens[typeAt].text.c_str();
    const char* name = tokens[nameAt].text.c_str();
    globalUniformVarInfo_s var;
    var.name = name;
    var.type = type;
    var.elementSize = qenVKGLSLTypeSize(type);
    var.count = count;
    // The index is taken before the append, when the length still equals the position the new
    // member will get.
    var.memberIndex = static_cast<int32_t>(layout.members.Length());
    layout.members.Append(qenVKGLSLUniformMember(name, type, count));
    var.offset = qenVKPlaceUniform(runningSize, layout.members[layout.members.Length() - 1], var.elementSize);
    layout.globals.Append(var);
    // Anything but ';' after the declaration: skip the rest of the statement.
    if (at < tokens.Length() && tokens[at].type == qenLexer::TT_SEMICOLON) {
      // The loop's increment moves on to the token at index at, here the semicolon, which resets
      // the flags.
      i = at - 1;
    } else {
      // With "uniform float a = 1.0;" a has been recorded by now, and the initial value is passed
      // over up to the semicolon.
      skipping = true;
      i = at - 1;
    }
  }
  layout.blockSize = static_cast<int32_t>(runningSize);
  return true;
}

// Runs over the tokens twice: the parser first finds the loose uniforms, which are written as one
// block at the top, then the loop copies the source without them and fills in the placeholders.
// Binding is advanced for the caller: starting at 0, with a global block and two __binding__
// marks, the block gets 0, the marks get 1 and 2, and 3 is left for whatever comes next.
bool qenVKRewriteSource(const qenArray<qenVKToken_t>& tokens, int32_t stage, uint32_t set, uint32_t& binding,
                        qenVKStageLayout_t& layout, qenStr& out, qenStr& error) {
  out = "#version 450\n";
  out += "#extension GL_ARB_separate_shader_objects : enable\n\n";
  if (!qenVKParseGlobalUniforms(tokens, layout, error)) {
    return false;
  }
  layout.blockBinding = -1;
  if (!layout.members.IsEmpty()) {
    // The block takes its number before the loop hands out others, so it has the lowest binding of
    // the stage. Without loose uniforms no number is used up.
    layout.blockBinding = static_cast<int32_t>(binding++);
    out += qenStr::Format("layout(set = %i, binding = %i) uniform %s {\n", static_cast<int32_t>(set),
                          layout.blockBinding, stage == qenVKShader::STAGE_VERTEX ? "Global_Vertex" : "Global_Fragment");
    for (const uniformMember_t& member : layout.members) {
      const globalUniformVarInfo_s* var = layout.Find(member.name.c_str());
      if (var == nullptr) {
        continue;
      }
      if (var->count < 2) {
        out += qenStr::Format("    %s %s;\n", var->type.c_str(), var->name.c_str());
      } else {
        out += qenStr::Format("    %s %s[%i];\n", var->type.c_str(), var->name.c_str(), var->count);
      }
    }
    // No instance name follows the brace, so the shader code can go on using the uniforms by their
    // bare names.
    out += "};\n\n";
  }

  bool layoutSeen = false;
  bool skipping = false;
  int32_t outputLocation = 0;
  int32_t inputLocation = 0;
  for (uint32_t i = 0; i < tokens.Length(); ++i) {
    const qenVKToken_t& token = tokens[i];
    // The semicolon that ends the skipping is dropped as well, so nothing of the loose declaration
    // reaches the output.
    if (skipping) {
      skipping = token.type != qenLexer::TT_SEMICOLON;
      continue;
    }
    if (token.type == qenLexer::TT_SEMICOLON) {
      layoutSeen = false;
      out += token.text;
      continue;
    }
    if (token.type != qenLexer::TT_IDENTIFIER) {
      out += token.text;
      continue;
    }
    // Locations are counted in source order from 0, separately for inputs and outputs. A fragment
    // stage must therefore declare its inputs in the order in which the vertex stage declares its
    // outputs.
    if (token.text == "__out__") {
      out += qenStr::Format("layout (location = %i) out", outputLocation++);
    } else if (token.text == "__in__") {
      out += qenStr::Format("layout (location = %i) in", inputLocation++);
    } else if (token.text == "__binding__") {
      // The source reads "layout(__binding__) uniform sampler2D s;". The opening part has already
      // been copied, so the text written here goes on with the set, the binding, the closing
      // bracket and the type, as in "set = 0, binding = 1) uniform sampler2D".
      const uint32_t closeAt = NextSolid(tokens, i);
      if (closeAt >= tokens.Length() || tokens[closeAt].type != qenLexer::TT_RPAREN) {
        return Expected(error, ")", tokens, closeAt, qenLexer::TT_RPAREN);
      }
      const uint32_t uniformAt = NextSolid(tokens, closeAt);
      if (!ExpectWord(tokens, uniformAt, error)) {
        return false;
      }
      const uint32_t typeAt = NextSolid(tokens, uniformAt);
      if (!ExpectWord(tokens, typeAt, error)) {
        return false;
      }
      out += qenStr::Format("set = %i, binding = %i) uniform %s", static_cast<int32_t>(set),
                            static_cast<int32_t>(binding++), tokens[typeAt].text.c_str());
      // The tokens up to the type were replaced by the text above, so copying resumes after the
      // type.
      i = typeAt;
    } else if (token.text == "layout") {
      layoutSeen = true;
      out += token.text;
    } else if (token.text == "uniform" && !layoutSeen) {
      skipping = true;  // a loose uniform, now a member of the global block
    } else {
      out += token.text;
    }
  }
  return true;
}

// The result is the list of macros given to the parser, for example "SHADER_PIXEL GLSL_VERSION=450
// VULKAN NVIDIA". A stage out of range gets the first name, and if both vendor flags are set, ATI
// wins.
qenStr qenVKCompileDefines(int32_t stage, bool bVendorATI, bool bVendorNVIDIA) {
  qenStr defines = kStageNames[stage >= 0 && stage < qenVKShader::NUM_STAGES ? stage : 0];
  defines += " GLSL_VERSION=450";
  defines += " VULKAN";
  if (bVendorATI) {
    defines += " AMD";
  } else if (bVendorNVIDIA) {
    defines += " NVIDIA";
  }
  return defines;
}

// Accepts relative names made of letters, digits, '_', '-', '.' and '/'. "post/blur" passes;
// "/blur" and "../blur" fail, and so does "a..b", since two dots are refused anywhere. Colons and
// backslashes fail in the loop, which rules out drive letters.
bool qenVKIsSafeProgramName(const char* name) {
  if (name == nullptr || *name == '\0' || *name == '/' || *name == '\\' || std::strstr(name, "..") != nullptr) {
    return false;
  }
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == '/';
    if (!ok) {
      return false;
    }
  }
  return true;
}

// Puts exactly one '/' between the parts: "sdk/" and "/bin/tool" give "sdk/bin/tool". If nothing
// is left of the folder, the name is returned without its leading separators.
qenStr qenVKJoinPath(const char* folder, const char* name) {
  qenStr path = folder;
  while (path.Length() > 0 && (path.c_str()[path.Length() - 1] == '/' || path.c_str()[path.Length() - 1] == '\\')) {
    path = path.Left(static_cast<int64_t>(path.Length()) - 1);
  }
  while (*name == '/' || *name == '\\') {
    ++name;
  }
  if (path.IsEmpty()) {
    return qenStr(name);
  }
  path += "/";
  path += name;
  return path;
}

// Writes compiler only on success. The path is put together from the registry value, and whether
// the program exists there shows when it is run.
bool qenVKFindCompiler(qenStr& compiler) {
  qenPlatformApp* app = qenPlatform::cApp;
  qenStr value;
  if (!ReadRegistryString("LunarG", "VulkanSDK", "VK_SDK_PATHs", value) || value.IsEmpty()) {
    app->Warning("qenRHIShaderVK::CompileProgram: No Vulkan SDK detected!\n");
    return false;
  }
  qenArray<qenStr> paths;
  qenStr::Split(value.c_str(), paths, ';');
  if (paths.IsEmpty()) {
    paths.Append(value);  // Split gives nothing for a text without the delimiter
  }
  // Empty pieces are dropped before choosing, so a value that ends in ';' does not yield an empty
  // last path. From "a;b;" the choice is b.
  qenArray<qenStr> nonEmpty;
  for (const qenStr& path : paths) {
    if (!path.IsEmpty()) {
      nonEmpty.Append(path);
    }
  }
  if (nonEmpty.IsEmpty()) {
    app->Warning("qenRHIShaderVK::CompileProgram: No Vulkan SDK detected!\n");
    return false;
  }
  const qenStr& chosen = nonEmpty[nonEmpty.Length() - 1];
  if (nonEmpty.Length() > 1) {
    app->Warning("qenRHIShaderVK::CompileProgram: Multiple SDK paths has been detected!\n");
    app->Warning("Choosing %s\n", chosen.c_str());
  }
  compiler = qenVKJoinPath(chosen.c_str(), "bin/glslangValidator");
  return true;
}

// Writes the source to a file, runs the compiler on it and reads the result back; the source file
// is removed again whether or not the compiler could be run. True means that a non-empty output
// file was read in full.
bool qenVKCompileGLSL(const char* compiler, const char* folder, const char* programName, int32_t stage,
                      const qenStr& source, qenArray<uint8_t>& spirv) {
  spirv.Clear();
  if (stage != qenVKShader::STAGE_VERTEX && stage != qenVKShader::STAGE_FRAGMENT) {
    return false;
  }
  // The name becomes part of file paths that are written and deleted below, so it is checked
  // before any of them is built.
  if (!qenVKIsSafeProgramName(programName)) {
    qenPlatform::cApp->Warning("qenRHIShaderVK::CompileProgram: refusing the program name %s\n", programName);
    return false;
  }
  // Folders in the program name are cut off: "post/blur" as a fragment stage uses blur.frag and
  // blur.frag.spv. Programs with the same last part share these files, so two such runs must not
  // overlap in one folder.
  const char* slash = std::strrchr(programName, '/');
  const qenStr fileName = qenStr(slash != nullptr ? slash + 1 : programName) + kStageExtensions[stage];
  const qenStr file = qenVKJoinPath(folder, fileName.c_str());
  const qenStr output = file + ".spv";
  // An output left from an earlier run has to go first, because success is judged by this file and
  // a failed compile would otherwise return old code.
  qenPlatform::cFile->RemoveFile(output.c_str());
  if (!source.IsEmpty()) {
    source.WriteToFile(file.c_str());
  }
  // -V asks for SPIR-V under Vulkan rules. The list must end with a null pointer.
  const char* argv[] = {compiler, "-V", "-o", output.c_str(), file.c_str(), nullptr};
  // The steps below depend on the compiler having finished when this returns, as they delete its
  // input and read its output.
  const bool ran = qenPlatform::DefaultProcess()->CreateChildProcessArgv(argv);
  qenPlatform::cFile->RemoveFile(file.c_str());
  if (!ran) {
    qenPlatform::cApp->Warning("qenRHIShaderVK::CompileProgram: unable to run %s\n", compiler);
    return false;
  }
  const int64_t size = qenPlatform::cFile->FileSize(output.c_str());
  // A missing or empty output leaves the handle null, and with it ok stays false.
  qenFileHandle* handle = size > 0 ? qenPlatform::cFile->OpenFileRead(output.c_str()) : nullptr;
  bool ok = false;
  if (handle != nullptr) {
    spirv.SetLength(static_cast<uint32_t>(size));
    ok = handle->Read(spirv.Ptr(), static_cast<uint64_t>(size));
    // The handle is deleted before the file is removed, since Windows can refuse to delete a file
    // that is still open.
    delete handle;
  }
  qenPlatform::cFile->RemoveFile(output.c_str());
  if (!ok) {
    spirv.Clear();
  }
  return ok;
}

// Takes one stage from the .shader file to reflected SPIR-V: tokens, rewritten source, external
// compiler, reflection. The layout comes from the rewrite and the module from the compiled code.
// Binding has already moved on if a step after the rewrite fails, so a caller that tries again
// must reset it.
bool qenVKBuildStage(const char* programName, int32_t stage, uint32_t set, uint32_t& binding, bool bVendorATI,
                     bool bVendorNVIDIA, const char* compiler, const char* folder, qenVKStageLayout_t& layout,
                     qenVKReflectModule_t& module) {
  qenPlatformApp* app = qenPlatform::cApp;
  layout.Clear();
  module.Clear();
  if (stage != qenVKShader::STAGE_VERTEX && stage != qenVKShader::STAGE_FRAGMENT) {
    return false;
  }
  const qenStr path = qenStr(programName) + ".shader";
  const qenStr defines = qenVKCompileDefines(stage, bVendorATI, bVendorNVIDIA);
  qenParser* parser = qenParser::Acquire();
  qenLexer* lexer = parser->Open(path.c_str(), defines.c_str());
  if (lexer == nullptr) {
    app->Warning("qenRHIShaderVK::CompileProgram: %s not found\n", path.c_str());
    // The parser has to be released on this path too, as the lexer was opened through it.
    qenParser::Release(parser);
    return false;
  }
  qenArray<qenVKToken_t> tokens;
  qenVKTokenize(*lexer, tokens);
  // The lexer is not used after this point; the later steps work from the collected tokens.
  qenParser::Release(parser);
  qenStr text;
  qenStr error;
  if (!qenVKRewriteSource(tokens, stage, set, binding, layout, text, error)) {
    app->Warning("qenRHIShaderVK::CompileProgram: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  qenArray<uint8_t> spirv;
  if (!qenVKCompileGLSL(compiler, folder, programName, stage, text, spirv)) {
    return false;
  }
  // The array holds bytes, so its length is the byte size the function expects, and the same
  // checks apply as for code from an archive.
  if (!qenVKReflectSPIRV(spirv.Ptr(), spirv.Length(), module, error)) {
    app->Warning("qenRHIShaderVK::CompileProgram: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}
