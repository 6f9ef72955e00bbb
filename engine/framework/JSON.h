#pragma once
// A lenient reader of machine-written JSON text on the engine's lexer. It builds a tree of
// shared values: objects (member name to value), arrays, numbers, strings and booleans.
// What it does not expect it skips rather than rejects; a missing '{', ':' or ',' is a
// parse error (qenParser::Error). Numbers are read as integers (atoi), null is dropped.
// There is no writer.
//
// Use: put the text in tagged memory, push a lexer over it on a pooled parser, create a
// qenJSONObject and call Parse with expectBrace set, then walk the tree with the Get calls.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"

class qenLexer;
class qenJSONObject;
class qenJSONValue;

using qenJSONValuePtr = qenSharedPtr<qenJSONValue>;
using qenJSONArray = qenArray<qenJSONValuePtr>;

class qenJSONValue {
 public:
  enum kind_t : int32_t { KIND_OBJECT = 1, KIND_NUMBER = 2, KIND_STRING = 3, KIND_BOOL = 4, KIND_ARRAY = 5 };

  explicit qenJSONValue(int32_t kind) : m_kind(kind) {}
  virtual ~qenJSONValue() = default;
  qenJSONValue(const qenJSONValue&) = delete;
  qenJSONValue& operator=(const qenJSONValue&) = delete;

  // Each gives true when the value has that form.
  virtual bool GetNumber(double& /*out*/) const { return false; }
  virtual bool GetBool(bool& /*out*/) const { return false; }
  virtual bool GetString(qenStr& /*out*/) const { return false; }
  virtual bool GetArray(qenJSONArray& /*out*/) const { return false; }
  virtual bool GetObject(qenSharedPtr<qenJSONObject>& /*out*/) const { return false; }

  int32_t GetKind() const { return m_kind; }

 private:
  int32_t m_kind;
};

class qenJSONValueBool final : public qenJSONValue {
 public:
  explicit qenJSONValueBool(bool value) : qenJSONValue(KIND_BOOL), m_value(value) {}
  bool GetNumber(double& out) const override;
  bool GetBool(bool& out) const override;
  bool GetString(qenStr& out) const override;

 private:
  bool m_value;
};

class qenJSONValueNumber final : public qenJSONValue {
 public:
  explicit qenJSONValueNumber(double value) : qenJSONValue(KIND_NUMBER), m_value(value) {}
  bool GetNumber(double& out) const override;
  bool GetBool(bool& out) const override;
  bool GetString(qenStr& out) const override;  // "%f"

 private:
  double m_value;
};

class qenJSONValueString final : public qenJSONValue {
 public:
  explicit qenJSONValueString(const char* value) : qenJSONValue(KIND_STRING), m_value(value) {}
  bool GetNumber(double& out) const override;  // atof
  bool GetBool(bool& out) const override;      // exactly "true"
  bool GetString(qenStr& out) const override;

 private:
  qenStr m_value;
};

class qenJSONValueArray final : public qenJSONValue {
 public:
  qenJSONValueArray() : qenJSONValue(KIND_ARRAY) {}
  // Replaces out's contents with shared copies of the elements.
  bool GetArray(qenJSONArray& out) const override;
  qenJSONArray& Elements() { return m_elements; }
  const qenJSONArray& Elements() const { return m_elements; }

 private:
  qenJSONArray m_elements{qenJSONArray::DEFAULT_GRANULARITY};
};

class qenJSONValueObject final : public qenJSONValue {
 public:
  explicit qenJSONValueObject(const qenSharedPtr<qenJSONObject>& object)
      : qenJSONValue(KIND_OBJECT), m_object(object) {}
  // Makes out share the same object.
  bool GetObject(qenSharedPtr<qenJSONObject>& out) const override;

 private:
  qenSharedPtr<qenJSONObject> m_object;
};

class qenJSONObject {
 public:
  using memberMap_t = qenTMap<qenJSONValuePtr, qenStr, const char*>;

  qenJSONObject() = default;
  ~qenJSONObject() = default;
  qenJSONObject(const qenJSONObject&) = delete;
  qenJSONObject& operator=(const qenJSONObject&) = delete;

  // Reads members from the lexer's position until '}' or the end of the text; with
  // expectBrace the first token must be '{'.
  void Parse(qenLexer* lexer, bool expectBrace);

  // The member's value (the later one when the name occurs twice), or null.
  qenJSONValuePtr Find(const char* name) const;
  const memberMap_t& Members() const { return m_members; }

 private:
  memberMap_t m_members;
};
