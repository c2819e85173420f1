/*
 * Wraps an Expat parser that turns start tags into slash-joined paths and reports each element
 * that has attributes through the Store callback. State is Expat's user data: it holds the parser,
 * the callback, a stack of open element paths and a failure flag that stays set. The constructor
 * registers the handlers, Feed passes blocks until `last`, and ErrorText and ErrorLine describe
 * where parsing stopped.
 */
#include "domain/face_parser.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <vector>

struct FaceParser::State {
  XML_Parser parser = nullptr;
  Store store;
  // Paths of the open elements, innermost last.
  std::vector<std::string> open_paths;
  bool failed = false;
};

namespace {

FaceRect RectFromAttributes(const XML_Char** attributes) {
  FaceRect rect;
  // Expat passes name/value pairs ended by a null name. Any unknown name lands in height, so with
  // several such attributes the last one wins.
  for (int i = 0; attributes[i] && attributes[i + 1]; i += 2) {
    const int32_t value = FaceParser::ParseInt(attributes[i + 1]);
    if (std::strcmp(attributes[i], "x") == 0) {
      rect.x = value;
    } else if (std::strcmp(attributes[i], "y") == 0) {
      rect.y = value;
    } else if (std::strcmp(attributes[i], "width") == 0) {
      rect.width = value;
    } else {
      rect.height = value;
    }
  }
  return rect;
}

void XMLCALL StartElementHandler(void* user, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<FaceParser::State*>(user);
  // Inside "/face", an element "button" gets "/face/button"; pushing it lets its own children
  // extend that path.
  std::string path = state->open_paths.empty() ? std::string() : state->open_paths.back();
  path += "/";
  path += name;
  state->open_paths.push_back(path);
  // A null first attribute means there are none: the path is still pushed, but the callback is not
  // called.
  if (attributes[0]) state->store(path, RectFromAttributes(attributes));
}

void XMLCALL EndElementHandler(void* user, const XML_Char*) {
  auto* state = static_cast<FaceParser::State*>(user);
  if (!state->open_paths.empty()) state->open_paths.pop_back();
}

}  // namespace

FaceParser::FaceParser(Store store) : state_(std::make_unique<State>()) {
  state_->store = std::move(store);
  // No encoding given: the document's own declaration decides.
  state_->parser = XML_ParserCreate(nullptr);
  // A parser that could not be made marks the state failed, so every Feed returns false and
  // ErrorText reports "out of memory".
  if (!state_->parser) {
    state_->failed = true;
    return;
  }
  XML_SetUserData(state_->parser, state_.get());
  XML_SetElementHandler(state_->parser, StartElementHandler, EndElementHandler);
}

FaceParser::~FaceParser() {
  if (state_->parser) XML_ParserFree(state_->parser);
}

bool FaceParser::Feed(const char* data, size_t size, bool last) {
  if (state_->failed) return false;
  // XML_Parse takes an int length, so larger blocks are refused; this does not set the failure
  // flag.
  if (size > static_cast<size_t>(INT_MAX)) return false;
  if (XML_Parse(state_->parser, data, static_cast<int>(size), last ? 1 : 0) == XML_STATUS_ERROR) {
    state_->failed = true;
    return false;
  }
  return true;
}

std::string FaceParser::ErrorText() const {
  if (!state_->parser) return "out of memory";
  const XML_LChar* text = XML_ErrorString(XML_GetErrorCode(state_->parser));
  return text ? text : "";
}

unsigned long FaceParser::ErrorLine() const {
  return state_->parser ? static_cast<unsigned long>(XML_GetCurrentLineNumber(state_->parser)) : 0;
}

int32_t FaceParser::ParseInt(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  // The sign is read once; text with no digits after it gives 0.
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Holding the running value at INT32_MAX + 1 keeps long digit runs from overflowing and lets
    // "-2147483648" reach INT32_MIN. "99999999999" stops at 2147483648 and then clamps to
    // INT32_MAX.
    if (value > static_cast<long long>(INT32_MAX) + 1) value = static_cast<long long>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}
