/*
 * Builds a tree of shared values from JSON tokens and converts leaves to the number, boolean or
 * string a caller asks for. Control starts in qenJSONObject::Parse, which passes the token after a
 * colon to MakeValue, or recurses when that token opens an object; MakeValue goes back into Parse
 * or ReadArray for nested braces and brackets. They all move one lexer, so the order of Find calls
 * matters: a value's reader returns with its last token still current, and the caller fetches the
 * next.
 */
#include "engine/framework/JSON.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/framework/Lexer.h"

bool qenJSONValueBool::GetNumber(double& out) const {
  out = m_value ? 1.0 : 0.0;
  return true;
}

bool qenJSONValueBool::GetBool(bool& out) const {
  out = m_value;
  return true;
}

bool qenJSONValueBool::GetString(qenStr& out) const {
  out = m_value ? "true" : "false";
  return true;
}

bool qenJSONValueNumber::GetNumber(double& out) const {
  out = m_value;
  return true;
}

bool qenJSONValueNumber::GetBool(bool& out) const {
  out = m_value != 0.0;  // NaN counts as not 0
  return true;
}

bool qenJSONValueNumber::GetString(qenStr& out) const {
  char text[400];  // "%f" of the largest double needs 317 bytes
  // "%f" writes six decimals, so a value read as 5 comes back as "5.000000".
  snprintf(text, sizeof(text), "%f", m_value);
  out = text;
  return true;
}

bool qenJSONValueString::GetNumber(double& out) const {
  // atof stops at the first character it cannot use: "12abc" gives 12 and "abc" gives 0, both with
  // a true return.
  out = atof(m_value.c_str());
  return true;
}

bool qenJSONValueString::GetBool(bool& out) const {
  // The text "1" gives false here, unlike the number 1; the return value says only that a string
  // can be asked for a boolean.
  out = m_value == "true";
  return true;
}

bool qenJSONValueString::GetString(qenStr& out) const {
  out = m_value;
  return true;
}

bool qenJSONValueArray::GetArray(qenJSONArray& out) const {
  out = m_elements;
  return true;
}

bool qenJSONValueObject::GetObject(qenSharedPtr<qenJSONObject>& out) const {
  out = m_object;
  return true;
}

namespace {

void ReadArray(qenLexer* lexer, qenJSONArray& elements);

// The value the current token starts, or null when it starts none (null, other
// identifiers, stray symbols).
qenJSONValuePtr MakeValue(qenLexer* lexer) {
  switch (lexer->GetTokenType()) {
    case qenLexer::TT_NUMBER:
      // Integers only: a fraction is cut off.
      return qenJSONValuePtr(new qenJSONValueNumber(static_cast<double>(atoi(lexer->GetToken()))));
    case qenLexer::TT_STRING:
      return qenJSONValuePtr(new qenJSONValueString(lexer->GetToken()));
    case qenLexer::TT_LBRACE: {
      qenSharedPtr<qenJSONObject> object(new qenJSONObject());
      qenJSONValuePtr value(new qenJSONValueObject(object));
      // The '{' is already the current token, hence false.
      object->Parse(lexer, false);
      return value;
    }
    case qenLexer::TT_LBRACKET: {
      // The raw pointer is kept beside the owning one because the base class has no Elements.
      qenJSONValueArray* array = new qenJSONValueArray();
      qenJSONValuePtr value(array);
      ReadArray(lexer, array->Elements());
      return value;
    }
    case qenLexer::TT_IDENTIFIER:
      if (lexer->Matches("true")) {
        return qenJSONValuePtr(new qenJSONValueBool(true));
      }
      if (lexer->Matches("false")) {
        return qenJSONValuePtr(new qenJSONValueBool(false));
      }
      return qenJSONValuePtr();
    default:
      return qenJSONValuePtr();
  }
}

// Expects '[' to be the current token. The test at the top of a round accepts "[]" and a trailing
// comma as in "[1,]". A null leaves no gap: "[1, null, 2]" gives two elements, with 2 at index 1.
void ReadArray(qenLexer* lexer, qenJSONArray& elements) {
  for (;;) {
    if (!lexer->Find() || lexer->GetTokenType() == qenLexer::TT_RBRACKET) {
      return;
    }
    qenJSONValuePtr value = MakeValue(lexer);
    if (value) {
      elements.Append(value);
    }
    if (!lexer->Find() || lexer->GetTokenType() == qenLexer::TT_RBRACKET) {
      return;
    }
    if (lexer->GetTokenType() != qenLexer::TT_COMMA) {
      lexer->Error("Expected %s, but found: %s (%i : %i)", "a comma", lexer->GetToken(), lexer->GetTokenType(),
                   static_cast<int>(qenLexer::TT_COMMA));
    }
  }
}

}  // namespace

void qenJSONObject::Parse(qenLexer* lexer, bool expectBrace) {
  if (lexer == nullptr) {
    return;
  }
  if (expectBrace) {
    lexer->Find();
    if (lexer->GetTokenType() != qenLexer::TT_LBRACE) {
      lexer->Error("Expected %s, but found: %s (%i : %i)", "{", lexer->GetToken(), lexer->GetTokenType(),
                   static_cast<int>(qenLexer::TT_LBRACE));
    }
  }
  // Anything but a member name is skipped, so commas between members are optional.
  while (lexer->Find() && lexer->GetTokenType() != qenLexer::TT_RBRACE) {
    if (lexer->GetTokenType() != qenLexer::TT_STRING) {
      continue;
    }
    qenStr name(lexer->GetToken());
    lexer->Find();
    if (lexer->GetTokenType() != qenLexer::TT_COLON) {
      lexer->Error("Expected %s, but found: %s (%i : %i)", "a colon", lexer->GetToken(), lexer->GetTokenType(),
                   static_cast<int>(qenLexer::TT_COLON));
    }
    lexer->Find();
    if (lexer->GetTokenType() == qenLexer::TT_LBRACE) {
      // An object member is added first, then filled.
      qenSharedPtr<qenJSONObject> object(new qenJSONObject());
      // The map shares the object, so members parsed after the Add still show up in the tree.
      m_members.Add(name, qenJSONValuePtr(new qenJSONValueObject(object)));
      object->Parse(lexer, false);
      continue;
    }
    qenJSONValuePtr value = MakeValue(lexer);
    // Nothing is stored for null, so Find cannot tell it from an absent name, and {"a": 1, "a":
    // null} keeps 1.
    if (value) {
      m_members.Add(name, value);
    }
  }
}

qenJSONValuePtr qenJSONObject::Find(const char* name) const {
  if (name == nullptr) {
    return qenJSONValuePtr();
  }
  memberMap_t::node_t* node = m_members.Find(name);
  return node != nullptr ? node->value : qenJSONValuePtr();
}
