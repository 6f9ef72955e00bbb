/*
 * Loads, compiles, links and binds GLSL programs, and caches what GL reports about them.
 * LoadShader leads to CompileShader, which runs Compile once per stage on the same file; Rewrite
 * turns engine keywords into GLSL and notes samplers and clip planes, and Link joins the stages. A
 * shader without source borrows the default shader's program, and one that fails to build binds
 * the default instead. Manager and shaders share a record of the current program, which Bind, Link
 * and DeleteObjects keep in step with GL. Uniform setters write to the program in use, so Bind
 * comes first.
 */
#include <cstdio>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/Lexer.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/opengl/GLRHI.h"

using namespace qenGL;

namespace {

// Read as a plane equation, the huge offset makes the distance positive for any ordinary point, so
// a shader that uses the uniform this way clips nothing.
const float kNeutralPlane[4] = {0.0f, 0.0f, 1.0f, 1e30f};

// Goes in front of the rewritten text because GLSL wants #version before anything else. An
// extension marked enable that the driver lacks gives a warning, not an error.
const char kPreamble[] =
    "#version 150\n"
    "#extension GL_ARB_explicit_attrib_location : enable\n\n"
    "#extension GL_ARB_enhanced_layouts : enable\n\n"
    "#extension GL_ARB_separate_shader_objects : enable\n\n";
// Added to the fragment stage only. Link ties these names to colour outputs 0 to 3, so the two
// places must agree.
const char kFragmentOutputs[] =
    "out vec4 outFragment0;\n"
    "out vec4 outFragment1;\n"
    "out vec4 outFragment2;\n"
    "out vec4 outFragment3;\n";

// Shaders taken out of the table by Shutdown: kept alive because callers may still hold
// them, and reachable so that they are not leaks.
qenArray<qenRHIShaderGL*>& Retired() {
  static qenNeverDestroyed<qenArray<qenRHIShaderGL*>> s_retired;
  return s_retired.object;
}

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The identifier at p (empty when none); p moves past it.
qenStr TakeIdentifier(const char*& p) {
  qenStr word;
  const char* start = p;
  // If p stands on anything but a letter or underscore, the word comes back empty and p does not
  // move.
  if (IsIdentStart(*p)) {
    while (IsIdentChar(*p)) {
      p++;
    }
  }
  word.Concat(start, static_cast<uint64_t>(p - start));
  return word;
}

void SkipBlanks(const char*& p) {
  while (*p != '\0' && IsBlank(*p)) {
    p++;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Rewrite for GLSL.

qenStr qenRHIShaderManagerGL::Rewrite(const char* text, qenRHIShaderGL& shader) {
  // The list starts over on each call, and CompileShader calls once per stage, so what remains
  // afterwards are the samplers found in the fragment text.
  shader.m_samplerNames.Clear();
  qenStr out;
  if (text == nullptr) {
    return out;
  }
  // One pass over the text: whole identifiers are compared with the few special words, and
  // everything else is copied unchanged. Because whole words are compared, a name such as
  // var_output is not mistaken for var_out.
  const char* p = text;
  while (*p != '\0') {
    if (!IsIdentStart(*p)) {
      // Numbers such as 1e30 keep their letters with them.
      if (*p >= '0' && *p <= '9') {
        const char* start = p;
        while (IsIdentChar(*p) || *p == '.') {
          p++;
        }
        out.Concat(start, static_cast<uint64_t>(p - start));
        continue;
      }
      out.Concat(p, 1);
      p++;
      continue;
    }
    const qenStr word = TakeIdentifier(p);
    if (word == "var_out") {
      out += "out";
    } else if (word == "var_in") {
      out += "in";
    } else if (word == "gl_ClipDistance") {
      out += word;
      // q looks ahead while p stays just behind the word. Only a complete constant index moves p,
      // so on any other form the main loop copies the rest as it stands.
      const char* q = p;
      SkipBlanks(q);
      int32_t plane = -1;
      if (*q == '[') {
        q++;
        SkipBlanks(q);
        const char* digits = q;
        while (*q >= '0' && *q <= '9') {
          q++;
        }
        if (q > digits) {
          plane = std::atoi(digits);
        }
        SkipBlanks(q);
        // For "gl_ClipDistance[ 2 ]" plane is 2, the output is "gl_ClipDistance[2]" and
        // m_clipPlaneUsed[2] is set, which makes Bind switch that distance on.
        if (*q == ']' && plane >= 0) {
          out += "[";
          out += qenStr::Format("%i", plane);
          out += "]";
          p = q + 1;
          // A larger index is still written out, but not recorded, as the array has no place for
          // it.
          if (plane < MAX_CLIP_PLANES) {
            shader.m_clipPlaneUsed[plane] = true;
          }
          continue;
        }
      }
      // Anything else is left for the compiler to judge.
      qenPlatform::cApp->Warning("qenRHIShaderManagerGL::Rewrite: Expected a constant index after gl_ClipDistance in %s\n",
                                 shader.GetName().c_str());
    } else if (word == "uniform") {
      out += "uniform ";
      SkipBlanks(p);
      const qenStr type = TakeIdentifier(p);
      out += type;
      // Matching a part of the type name also catches forms such as samplerCube and isampler2D.
      if (std::strstr(type.c_str(), "sampler") != nullptr) {
        SkipBlanks(p);
        const qenStr name = TakeIdentifier(p);
        out += " ";
        out += name;
        if (!name.IsEmpty()) {
          // The position in this list becomes the texture unit: Link gives the first name unit 0,
          // the second unit 1, and so on.
          shader.m_samplerNames.Append(name);
        }
      }
      // Stands in for the blanks skipped above, so that type and name do not run together:
      // "uniform sampler2D tMap;" becomes "uniform sampler2D tMap ;".
      out += " ";
    } else {
      out += word;
    }
  }
  return out;
}

// Turns the version text into one number by joining major and a two-digit minor: "1.50" gives 150,
// and "4.60 NVIDIA" gives 460 since text after the numbers is ignored. Null or text that does not
// begin with two numbers gives 0, which Init refuses.
int32_t qenRHIShaderManagerGL::ParseGLSLVersion(const char* text) {
  int major = 0;
  int minor = 0;
  if (text == nullptr || std::sscanf(text, "%d.%d", &major, &minor) != 2) {
    return 0;
  }
  return std::atoi(qenStr::Format("%i%02i", major, minor));
}

// Builds the space-separated defines that pick one stage out of the shared file. For the vertex
// stage on NVIDIA with GLSL 3.30 and uniform buffers the result is "SHADER_VERTEX GLSL_VERSION=330
// NVIDIA".
qenStr qenRHIShaderManagerGL::BuildDefines(int32_t stage) const {
  qenStr defines(stage == 0 ? "SHADER_VERTEX" : "SHADER_PIXEL");
  defines += qenStr::Format(" GLSL_VERSION=%i", m_glslVersion);
  qenRHIContextGL& context = qenRHIOpenGL::Context();
  if (!context.SupportsUniformBuffers()) {
    defines += " EMULATE_UNIFORM_BUFFERS";
  }
  if (context.IsVendorATI()) {
    defines += " AMD";
  } else if (context.IsVendorNVIDIA()) {
    defines += " NVIDIA";
  }
  return defines;
}

// ---------------------------------------------------------------------------------------
// Manager.

qenRHIShaderManagerGL::~qenRHIShaderManagerGL() {
  delete m_pDefaultShader;
  m_pDefaultShader = nullptr;
}

// Must run with a GL context current. It throws if GLSL is too old or the default shader is
// missing or broken, because the other shaders fall back on that one.
void qenRHIShaderManagerGL::Init() {
  // Both caches are keyed by program name, and a new context can hand out the same names again.
  m_blockIndices.clear();
  m_blockBindings.clear();
  m_pCurrentShader = nullptr;
  m_currentProgram = 0;
  const GLubyte* text = nullptr;
  GL(text = glGetString(GL_SHADING_LANGUAGE_VERSION));
  m_szGLSLVersion = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  qenPlatform::cApp->Printf("GL_SHADING_LANGUAGE_VERSION: %s\n", m_szGLSLVersion.c_str());
  m_glslVersion = ParseGLSLVersion(m_szGLSLVersion.c_str());
  // Matches the #version 150 line that is put before each stage.
  if (m_glslVersion < 150) {
    throw qenException(
        qenStr::Format("GL shader version %i is below minimum requirements (150 or above is required).\n",
                       m_glslVersion));
  }
  BuildDefaultShader();
  qenRHIShaderGL* defaultShader = GetDefaultShaderGL();
  if (defaultShader == nullptr || defaultShader->HasFailed()) {
    throw qenException("Default shader contains errors");
  }
  BindDefaultShader();
  // No program is current after Init: the first draw binds one.
  m_currentProgram = 0;
  m_pCurrentShader = nullptr;
  GL(glUseProgram(0));
}

// Deletes the GL objects of all shaders but keeps the memory of the listed ones, since callers may
// still point to them. The default shader is the exception: it is really deleted, so pointers to
// it end here.
void qenRHIShaderManagerGL::Shutdown() {
  if (qenRHIShaderGL* defaultShader = GetDefaultShaderGL()) {
    defaultShader->DeleteObjects();
    delete defaultShader;
    m_pDefaultShader = nullptr;
  }
  for (qenResourceList& bucket : m_buckets) {
    // The head is read anew each round, so the loop relies on the destructor taking the shader off
    // its bucket.
    while (bucket.m_pHead != nullptr) {
      auto* shader = static_cast<qenRHIShaderGL*>(bucket.m_pHead);
      shader->DeleteObjects();
      // Out of the table, but alive for whoever still holds it.
      Retired().Append(shader);
      shader->~qenRHIShaderGL();
      // Rebuilt at the same address, so old pointers reach a valid, unnamed object. The null list
      // keeps the constructor from creating a GL program.
      new (shader) qenRHIShaderGL(nullptr, "");
    }
  }
  m_pCurrentShader = nullptr;
  m_currentProgram = 0;
}

// Replaces the default shader with a new object, so a pointer to the earlier one must not be kept
// across a reload.
void qenRHIShaderManagerGL::BuildDefaultShader() {
  if (m_pDefaultShader != nullptr) {
    GetDefaultShaderGL()->DeleteObjects();
    delete m_pDefaultShader;
    m_pDefaultShader = nullptr;
  }
  auto* shader = new qenRHIShaderGL(&Bucket("_default"), "_default");
  // Set before compiling, because CompileShader compares against this pointer to decide whether a
  // missing file is fatal.
  m_pDefaultShader = shader;
  CompileShader("progs/default", *shader);
}

// Returns the shader already registered under this name or builds a new one; null counts as the
// empty name. A missing or faulty file still gives a shader, one that draws with the default
// program.
qenRHIShader* qenRHIShaderManagerGL::LoadShader(const char* name) {
  if (name == nullptr) {
    name = "";
  }
  if (qenRHIShader* existing = FindShader(name)) {
    return existing;
  }
  auto* shader = new qenRHIShaderGL(&Bucket(name), name);
  CompileShader(name, *shader);
  return shader;
}

void qenRHIShaderManagerGL::BindDefaultShader() {
  qenRHIOpenGL::State().DisableVertexAttribArrays();
  if (m_pDefaultShader != nullptr) {
    m_pDefaultShader->Bind();
  }
}

// Rebuilds shaders in place, so pointers that callers hold stay good, except those to the default
// shader, which becomes a new object.
void qenRHIShaderManagerGL::ReloadShaders() {
  m_currentProgram = 0;
  m_pCurrentShader = nullptr;
  qenRHIOpenGL::State().DisableVertexAttribArrays();
  // The programs are about to be replaced, and stored block indices and bindings hold only for the
  // programs they were read from.
  m_blockIndices.clear();
  m_blockBindings.clear();
  // The default first: shaders without a source of their own borrow its new program.
  BuildDefaultShader();
  for (qenResourceList& bucket : m_buckets) {
    for (qenResource* it = bucket.m_pHead; it != nullptr; it = it->GetNextInList()) {
      auto* shader = static_cast<qenRHIShaderGL*>(it);
      // Already rebuilt above. Its list name is also not its file name, so compiling it by name
      // here would look for the wrong file.
      if (shader == m_pDefaultShader) {
        continue;
      }
      shader->DeleteObjects();
      // DeleteObjects set the name to 0 and the constructor does not run again, yet Compile needs
      // a program to attach its stages to.
      GL(shader->m_program = glCreateProgram());
      CompileShader(shader->GetName().c_str(), *shader);
    }
  }
  qenRHIOpenGL::State().DisableVertexAttribArrays();
  QEN_ASSERT(m_pDefaultShader);
  BindDefaultShader();
}

// Compiles both stages from one file and links them. A false result from Compile means the file
// could not be opened; errors in the GLSL itself come out in Link.
void qenRHIShaderManagerGL::CompileShader(const char* name, qenRHIShaderGL& shader) {
  const qenStr path = qenStr(name) + ".shader";
  const bool bFound = Compile(shader, path.c_str(), 0) && Compile(shader, path.c_str(), 1);
  if (!bFound) {
    if (&shader == m_pDefaultShader) {
      throw qenException("qenRHIShaderManagerGL::CompileShader: Default shader not found\n");
    }
    // Draw with the default program; its objects stay the default shader's own.
    shader.DeleteObjects();
    qenRHIShaderGL* defaultShader = GetDefaultShaderGL();
    if (defaultShader != nullptr) {
      shader.m_program = defaultShader->m_program;
      shader.m_vertexShader = defaultShader->m_vertexShader;
      shader.m_fragmentShader = defaultShader->m_fragmentShader;
      shader.m_samplerNames = defaultShader->m_samplerNames;
      for (int32_t i = 0; i < MAX_CLIP_PLANES; i++) {
        shader.m_clipPlaneUsed[i] = defaultShader->m_clipPlaneUsed[i];
      }
      // Tells DeleteObjects to leave these names alone, since the default shader owns them.
      shader.m_bBorrowsDefault = true;
      shader.m_bFailed = defaultShader->m_bFailed;
    }
    return;
  }
  Link(shader);
}

// Prepares and submits one stage, 0 for vertex and 1 for fragment. The compile status is not read
// here; true only says that the file was opened.
bool qenRHIShaderManagerGL::Compile(qenRHIShaderGL& shader, const char* path, int32_t stage) {
  qenParser* parser = qenParser::Acquire();
  const qenStr defines = BuildDefines(stage);
  qenLexer* lexer = parser->Open(path, defines.c_str());
  if (lexer == nullptr) {
    qenPlatform::cApp->Warning("qenRHIShaderManagerGL::Compile: %s not found\n", path);
    // Each way out after Acquire has to give the parser back.
    qenParser::Release(parser);
    return false;
  }
  const qenStr text = lexer->PreprocessedText();
  qenParser::Release(parser);

  const qenStr rewritten = Rewrite(text.c_str(), shader);
  bool bEmpty = true;
  for (const char* p = rewritten.c_str(); *p != '\0'; p++) {
    if (!IsBlank(*p)) {
      bEmpty = false;
      break;
    }
  }
  if (bEmpty) {
    qenPlatform::cApp->Warning("qenShaderObj::Compile: %s is empty\n", path);
    // An empty stage is not an error: its object stays 0, and Link passes over it.
    return true;
  }
  qenStr source(kPreamble);
  if (stage == 1) {
    source += kFragmentOutputs;
  }
  source += rewritten;

  GLuint object = 0;
  GL(object = glCreateShader(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER));
  if (stage == 0) {
    shader.m_vertexShader = object;
    // The path serves as the label of this stage in PrintLog, and the full source is kept beside
    // it.
    shader.m_szSourceA = path;
    shader.m_vertexSource = source;
  } else {
    shader.m_fragmentShader = object;
    shader.m_szSourceB = path;
    shader.m_fragmentSource = source;
  }
  const GLchar* sources[1] = {source.c_str()};
  // Null lengths mean the string ends at its terminator. GL copies the text, so the local string
  // may go away afterwards.
  GL(glShaderSource(object, 1, sources, nullptr));
  GL(glCompileShader(object));
  GL(glAttachShader(shader.m_program, object));
  return true;
}

// Links the attached stages and sets the program's starting state. On success the program stays in
// use and is recorded as current; on failure no program is in use and m_bFailed makes Bind turn to
// the default shader.
void qenRHIShaderManagerGL::Link(qenRHIShaderGL& shader) {
  shader.m_bFailed = false;
  shader.m_bBorrowsDefault = false;
  const GLuint program = shader.m_program;
  for (GLuint i = 0; i < GL_MAX_VERTEX_ATTRIBS_USED; i++) {
    // Attribute and output locations take effect at link time, so both loops must run before
    // glLinkProgram.
    GL(glBindAttribLocation(program, i, qenStr::Format("attrib%i", static_cast<int>(i))));
  }
  // Linking may move uniforms, so locations remembered from an earlier link are dropped.
  shader.m_uniformLocations.clear();
  for (GLuint i = 0; i < 4; i++) {
    GL(glBindFragDataLocation(program, i, qenStr::Format("outFragment%i", static_cast<int>(i))));
  }

  // A stage that did not compile cannot link; its log says why.
  bool bCompiled = true;
  for (GLuint object : {static_cast<GLuint>(shader.m_vertexShader), static_cast<GLuint>(shader.m_fragmentShader)}) {
    if (object != 0) {
      GLint status = GL_FALSE;
      GL(glGetShaderiv(object, GL_COMPILE_STATUS, &status));
      bCompiled = bCompiled && status == GL_TRUE;
    }
  }
  GLint linked = GL_FALSE;
  if (bCompiled) {
    GL(glLinkProgram(program));
    GL(glGetProgramiv(program, GL_LINK_STATUS, &linked));
  }

  if (linked == GL_TRUE) {
    // The uniform calls below write to the program in use, so it has to be current first.
    GL(glUseProgram(program));
    m_currentProgram = program;
    m_pCurrentShader = &shader;
    for (uint32_t i = 0; i < shader.m_samplerNames.Length(); i++) {
      const int32_t location = shader.GetUniformLocation(shader.m_samplerNames[i].c_str());
      if (location != -1) {
        // A sampler that GL reports as unused is skipped, but its unit is not given to the next
        // one: if the second of three is unused, the third still gets unit 2.
        GL(glUniform1i(location, static_cast<GLint>(i)));
      }
    }
    for (int32_t i = 0; i < MAX_CLIP_PLANES; i++) {
      const int32_t location = shader.GetUniformLocation(qenStr::Format("uClipPlane%i", i));
      if (location != -1) {
        GL(glUniform4fv(location, 1, kNeutralPlane));
      }
      // Records that the plane is neutral already, so Bind need not write it again.
      shader.m_clipPlaneReset[i] = true;
    }
    BindUniformBlocks(program);
    shader.SetLoaded(true);
    return;
  }

  shader.m_bFailed = true;
  // The objects are ours all the same: Release deletes them.
  shader.SetLoaded(true);
  PrintLog("program", program, true);
  PrintLog(shader.m_szSourceA.c_str(), shader.m_vertexShader, false);
  PrintLog(shader.m_szSourceB.c_str(), shader.m_fragmentShader, false);
  qenPlatform::cApp->Warning("qenShaderObj::Link: see log for shader compiler error\n");
  GL(glUseProgram(0));
  m_currentProgram = 0;
  m_pCurrentShader = nullptr;
}

// Prints the info log of a program or a stage, one warning per line. Object 0, an empty log and
// some known success messages print nothing.
void qenRHIShaderManagerGL::PrintLog(const char* label, uint32_t object, bool isProgram) {
  if (object == 0) {
    return;
  }
  GLint length = 0;
  if (isProgram) {
    GL(glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length));
  } else {
    GL(glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length));
  }
  // The reported length counts the terminator, so 1 means an empty log.
  if (length <= 1) {
    return;
  }
  qenArray<char> log;
  log.SetLength(static_cast<uint32_t>(length) + 1);
  GLsizei written = 0;
  if (isProgram) {
    GL(glGetProgramInfoLog(object, length, &written, log.Ptr()));
  } else {
    GL(glGetShaderInfoLog(object, length, &written, log.Ptr()));
  }
  // Ends the text even if the driver wrote less than it announced. For a three-character log
  // length is 4 and written is 3, so the terminator goes to index 3.
  log[static_cast<uint32_t>(written < length ? written : length - 1)] = '\0';
  const char* text = log.Ptr();
  if (text[0] == '\0') {
    return;
  }
  qenRHIContextGL& context = qenRHIOpenGL::Context();
  if ((context.IsVendorATI() || context.IsVendorIntel()) &&
      (std::strstr(text, "Vertex shader(s) linked, fragment shader(s) linked.") != nullptr ||
       std::strstr(text, "No errors.") != nullptr)) {
    return;
  }
  qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "Compile results for %s:\n", label);
  const char* line = text;
  while (*line != '\0') {
    const char* end = std::strchr(line, '\n');
    const size_t count = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    // The precision limits the output to this line, as the text has no terminator before its
    // newline.
    qenPlatform::cApp->Warning("%.*s\n", static_cast<int>(count), line);
    line += count;
    if (*line == '\n') {
      line++;
    }
  }
}

// Looks the block up once per program and name. A miss is cached too, as -1, so programs without
// the block do not ask GL on each bind.
int32_t qenRHIShaderManagerGL::GetUniformBlockIndex(uint32_t program, const char* blockName) {
  auto& blocks = m_blockIndices[program];
  auto found = blocks.find(blockName);
  if (found != blocks.end()) {
    return found->second;
  }
  GLuint index = GL_INVALID_INDEX;
  GL(index = glGetUniformBlockIndex(program, blockName));
  const int32_t value = index == GL_INVALID_INDEX ? -1 : static_cast<int32_t>(index);
  blocks.emplace(blockName, value);
  return value;
}

// Skips the GL call when the program already has this binding. blockIndex must not be negative,
// because it is cast to unsigned; BindUniformBlocks filters out -1 first.
void qenRHIShaderManagerGL::SetUniformBlockBinding(uint32_t program, int32_t blockIndex, int32_t binding) {
  auto& bindings = m_blockBindings[program];
  auto found = bindings.find(blockIndex);
  if (found != bindings.end() && found->second == binding) {
    return;
  }
  GL(glUniformBlockBinding(program, static_cast<GLuint>(blockIndex), static_cast<GLuint>(binding)));
  bindings[blockIndex] = binding;
}

void qenRHIShaderManagerGL::BindUniformBlocks(uint32_t program) {
  if (!qenRHIOpenGL::Context().SupportsUniformBuffers() || program == 0) {
    return;
  }
  // Binding points are numbered per program, counting only the blocks it has. With buffers A, B
  // and C and a program that uses A and C, A gets 0 and C gets 1.
  int32_t binding = 0;
  for (qenSharedPtr<qenRHIUniformBuffer>& buffer : qenRHIOpenGL::State().UniformBuffers()) {
    auto* glBuffer = static_cast<qenRHIUniformBufferGL*>(buffer.Get());
    if (glBuffer == nullptr) {
      continue;
    }
    const int32_t index = GetUniformBlockIndex(program, glBuffer->GetStructName().c_str());
    if (index < 0) {
      continue;
    }
    // Holds the point used for the program bound last; another program may give the same buffer a
    // different one.
    glBuffer->m_bindId = binding;
    // Binding points belong to the context and not to the program, so the buffers are bound again
    // each time the program changes.
    GL(glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), glBuffer->GetStorageName(), 0,
                         glBuffer->GetSize()));
    SetUniformBlockBinding(program, index, binding);
    binding++;
  }
}

// ---------------------------------------------------------------------------------------
// Shaders.

qenRHIShaderGL::qenRHIShaderGL(qenResourceList* list, const char* name) : qenRHIShader(list, name) {
  // A shader without a list gets no GL program; Shutdown uses this for the objects it leaves
  // behind.
  if (list != nullptr) {
    GL(m_program = glCreateProgram());
  }
}

qenRHIShaderGL::~qenRHIShaderGL() { DeleteObjects(); }

// Deletes what this shader owns and returns it to the unloaded state. Since the names end as 0,
// calling it again does no harm, as when Shutdown calls it and the destructor follows.
void qenRHIShaderGL::DeleteObjects() {
  qenRHIShaderManagerGL& manager = qenRHIOpenGL::Shaders();
  // A destroyed context took its names with it; the current one never knew them.
  if (!m_bBorrowsDefault && !qenRHIOpenGL::Context().IsContextDestroyed()) {
    if (m_fragmentShader != 0) {
      GL(glDeleteShader(m_fragmentShader));
    }
    if (m_vertexShader != 0) {
      GL(glDeleteShader(m_vertexShader));
    }
    if (m_program != 0) {
      GL(glDeleteProgram(m_program));
    }
  }
  // Without this, a later program that gets the same name from GL would look current, and Bind
  // would skip glUseProgram.
  if (manager.m_currentProgram == m_program && m_program != 0) {
    manager.m_currentProgram = 0;
  }
  if (manager.m_pCurrentShader == this) {
    manager.m_pCurrentShader = nullptr;
  }
  m_fragmentShader = 0;
  m_vertexShader = 0;
  m_program = 0;
  m_bBorrowsDefault = false;
  // Locations belong to the deleted program and say nothing about the next one.
  m_uniformLocations.clear();
  SetLoaded(false);
}

void qenRHIShaderGL::Release() {
  // A shader that borrows the default is not marked loaded, so the flag is tested as well.
  if (IsLoaded() || m_bBorrowsDefault) {
    DeleteObjects();
  }
}

// Makes this shader current and returns whether its program was in use already. Program, uniform
// blocks and texture units are touched only on a change, but clip distances, attribute arrays and
// the current shader are set on each call.
bool qenRHIShaderGL::Bind() {
  qenRHIShaderManagerGL& manager = qenRHIOpenGL::Shaders();
  qenRHIStateGL& state = qenRHIOpenGL::State();
  // A program that failed to build draws with the default one.
  if (m_bFailed && this != manager.m_pDefaultShader && manager.m_pDefaultShader != nullptr &&
      !manager.m_pDefaultShader->HasFailed()) {
    return manager.m_pDefaultShader->Bind();
  }
  // Zero stands for no current program, so a shader without a program must not count as current.
  const bool bWasCurrent = m_program == manager.m_currentProgram && m_program != 0;
  if (!bWasCurrent) {
    GL(glUseProgram(m_program));
    manager.m_currentProgram = m_program;
    manager.BindUniformBlocks(m_program);
    // Passes the first unit past this shader's samplers: with two samplers, units 0 and 1 are in
    // use and the argument is 2.
    state.ForgetTextureUnitsFrom(static_cast<int32_t>(m_samplerNames.Length()));
  }
  for (int32_t i = 0; i < MAX_CLIP_PLANES; i++) {
    state.SetClipDistance(i, m_clipPlaneUsed[i]);
    if (m_clipPlaneUsed[i]) {
      m_clipPlaneReset[i] = false;
    } else if (!m_clipPlaneReset[i]) {
      // The uniform keeps its value in the program, so one write is enough; the flag spares later
      // binds from repeating it. The write needs this program in use, which the code above has
      // seen to.
      m_clipPlaneReset[i] = true;
      SetUniformVec4(qenStr(qenStr::Format("uClipPlane%i", i)), kNeutralPlane);
    }
  }
  state.DisableVertexAttribArrays();
  manager.m_pCurrentShader = this;
  return bWasCurrent;
}

// Asks GL once per name and remembers the answer, including -1 for a name the program does not
// use. Null or a missing program gives -1 without being cached.
int32_t qenRHIShaderGL::GetUniformLocation(const char* name) {
  if (name == nullptr || m_program == 0) {
    return -1;
  }
  auto found = m_uniformLocations.find(name);
  if (found != m_uniformLocations.end()) {
    return found->second;
  }
  GLint location = -1;
  GL(location = glGetUniformLocation(m_program, name));
  m_uniformLocations.emplace(name, location);
  return location;
}

// Like the other setters, it does nothing when the uniform is unknown, and it writes to the
// program in use, so this shader must be bound. With transpose set, GL reads data as row-major.
// count is the number of matrices, each of 16 floats.
void qenRHIShaderGL::SetUniformMat4Array(const qenStr& name, const float* data, bool transpose, int32_t count) {
  const int32_t location = GetUniformLocation(name.c_str());
  if (location != -1 && data != nullptr && count > 0) {
    GL(glUniformMatrix4fv(location, count, transpose ? GL_TRUE : GL_FALSE, data));
  }
}

void qenRHIShaderGL::SetUniformMat4(const qenStr& name, const float* data, bool transpose) {
  SetUniformMat4Array(name, data, transpose, 1);
}

void qenRHIShaderGL::SetUniformVec4(const qenStr& name, const float* data) { SetUniformVec4Array(name, data, 1); }

void qenRHIShaderGL::SetUniformVec4Array(const qenStr& name, const float* data, int32_t count) {
  const int32_t location = GetUniformLocation(name.c_str());
  if (location != -1 && data != nullptr && count > 0) {
    GL(glUniform4fv(location, count, data));
  }
}

// count is in vectors, not floats: a count of 2 reads 6 floats from data.
void qenRHIShaderGL::SetUniformVec3Array(const qenStr& name, const float* data, int32_t count) {
  const int32_t location = GetUniformLocation(name.c_str());
  if (location != -1 && data != nullptr && count > 0) {
    GL(glUniform3fv(location, count, data));
  }
}

void qenRHIShaderGL::SetUniformVec2Array(const qenStr& name, const float* data, int32_t count) {
  const int32_t location = GetUniformLocation(name.c_str());
  if (location != -1 && data != nullptr && count > 0) {
    GL(glUniform2fv(location, count, data));
  }
}

void qenRHIShaderGL::SetUniformVec3(const qenStr& name, const float* data) { SetUniformVec3Array(name, data, 1); }

void qenRHIShaderGL::SetUniformVec2(const qenStr& name, const float* data) { SetUniformVec2Array(name, data, 1); }

void qenRHIShaderGL::SetUniformFloat(const qenStr& name, float value) {
  const int32_t location = GetUniformLocation(name.c_str());
  if (location != -1) {
    GL(glUniform1f(location, value));
  }
}

void qenRHIShaderGL::SetUniformFloatArray(const qenStr& name, const float* data, int32_t count) {
  const int32_t location = GetUniformLocation(name.c_str());
  if (location != -1 && data != nullptr && count > 0) {
    GL(glUniform1fv(location, count, data));
  }
}

void qenRHIShaderGL::SetUniformIntArray(const qenStr& name, const int32_t* data, int32_t count) {
  const int32_t location = GetUniformLocation(name.c_str());
  if (location != -1 && data != nullptr && count > 0) {
    GL(glUniform1iv(location, count, data));
  }
}

// Samplers are set through the same GL call, so using this on a sampler name replaces the unit
// that Link gave it.
void qenRHIShaderGL::SetUniformInt(const qenStr& name, int32_t value) {
  const int32_t location = GetUniformLocation(name.c_str());
  if (location != -1) {
    GL(glUniform1i(location, value));
  }
}
