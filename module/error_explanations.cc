/*
 * Adds to an Orvel.error that is already set what was asked for and what would have been accepted,
 * which it learns by asking the engine again. Each entry point takes the error aside in a
 * HeldError and returns at once unless the message begins with a refusal it knows. Otherwise it
 * gathers the offers, with the interpreter lock released during the engine call, and attaches them
 * together with a note. When the HeldError goes out of scope the same exception is set again, so
 * callers just return NULL afterwards. Failures met while explaining are dropped and cost no more
 * than part of the explanation.
 */
#include "module/error_explanations.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "capture/video_capture.h"
#include "module/engine_call.h"
#include "module/engine_errors.h"
#include "module/fourcc.h"
#include "module/mode_type.h"

namespace {

// The beginnings of the engine's messages that a request explains.
constexpr const char* kNoSuchFormat = "DShowVideoCapture::FindClosestNativeFormat - ";
// These texts must match the start of the engine's messages byte for byte. If a message is
// reworded on one side alone, the error still reaches the script, but without its explanation.
constexpr const char* kFormatRefused = "DShowVideoCapture::SetFormat - Failed to set video format";
constexpr const char* kNoSuchIndex = "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities";
constexpr const char* kIndexRefused = "DShowVideoCapture::SetNativeFormat - Failed to set video format";
constexpr const char* kNoSuchDevice = "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device";
// The engine's message goes on with more text after this beginning, so the comparison covers the
// prefix alone and works for any control name.
constexpr const char* kNoSuchControlToGet = "DShowVideoCapture::GetControl - There is no control named ";
constexpr const char* kNoSuchControlToSet = "DShowVideoCapture::SetControl - There is no control named ";

// The error set now, taken aside while the engine is asked again and put back
// when this goes.
class HeldError {
 public:
  // Fetching also clears the interpreter's error, so the calls made meanwhile start without one.
  // Normalizing turns the value into a real exception instance, which the type check and the
  // setting of attributes need; PyErr_SetString may have left a bare string there. With no error
  // set, all three pointers stay NULL.
  HeldError() {
    PyErr_Fetch(&type_, &value_, &traceback_);
    PyErr_NormalizeException(&type_, &value_, &traceback_);
  }
  ~HeldError() {
    PyErr_Clear();  // anything the explanation itself met
    // PyErr_Restore takes over the three references, so none is released here.
    PyErr_Restore(type_, value_, traceback_);
  }
  // A copy would give the same three references back twice.
  HeldError(const HeldError&) = delete;
  HeldError& operator=(const HeldError&) = delete;

  // Whether it is an Orvel.error whose message begins with one of `texts`:
  // only refusals are explained, not the platform's failures, where asking
  // the device again would only fail again.
  bool Refuses(std::initializer_list<const char*> texts) const {
    // PyObject_IsInstance gives -1 when it fails, so comparing with 1 treats a failure as "not
    // ours"; the destructor clears whatever error that left.
    if (value_ == NULL || PyObject_IsInstance(value_, OrvelError()) != 1) return false;
    PyObject* text = PyObject_Str(value_);
    std::string message;
    const bool read = text != NULL && OrvelText_ToUTF8(text, &message);
    Py_XDECREF(text);
    if (!read) {
      PyErr_Clear();
      return false;
    }
    // A message shorter than `start` simply compares unequal.
    for (const char* start : texts)
      if (message.compare(0, std::strlen(start), start) == 0) return true;
    return false;
  }

  // Takes both references (NULL stands for None).
  void Explain(PyObject* requested, PyObject* offered, const std::string& note) {
    // Set uses up the reference it is given, so the caller must not release either object after
    // this.
    Set("requested", requested);
    Set("offered", offered);
    if (!note.empty() && PyObject_HasAttrString(value_, "add_note")) {
      // A failed call returns NULL and loses just the note; the PyErr_Clear below removes its
      // error.
      PyObject* done = PyObject_CallMethod(value_, const_cast<char*>("add_note"), const_cast<char*>("s"), note.c_str());
      Py_XDECREF(done);
    }
    PyErr_Clear();
  }

 private:
  void Set(const char* name, PyObject* value) {
    // NULL means the value could not be built or read. Its error is dropped and None takes its
    // place, with a reference added so that the release below balances.
    if (value == NULL) {
      PyErr_Clear();
      Py_INCREF(Py_None);
      value = Py_None;
    }
    PyObject_SetAttrString(value_, name, value);
    Py_DECREF(value);
  }

  PyObject* type_ = NULL;
  PyObject* value_ = NULL;
  PyObject* traceback_ = NULL;
};

// Text built with the string's own appends and snprintf alone: the standard
// library's operator+ and to_string are templates the module would otherwise
// carry, and export, an instance of.
class Words {
 public:
  Words& operator<<(const char* text) {
    text_ += text;
    return *this;
  }
  Words& operator<<(const std::string& text) {
    text_ += text;
    return *this;
  }
  Words& operator<<(long long number) {
    // The longest value, -9223372036854775808, takes 20 characters and a terminator, so 24 bytes
    // are enough.
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%lld", number);
    text_ += digits;
    return *this;
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// Gives empty text for NULL or for an object whose repr fails, and leaves no error set, so it can
// be used in the middle of building a note.
std::string Repr(PyObject* object) {
  std::string text;
  PyObject* repr = object ? PyObject_Repr(object) : NULL;
  if (repr == NULL || !OrvelText_ToUTF8(repr, &text)) PyErr_Clear();
  Py_XDECREF(repr);
  return text;
}

// The device's modes as a list of Orvel.Mode (NULL when they cannot be read)
// and the note's words for them.
PyObject* OfferedModes(CaptureObject* self, std::string* words) {
  std::vector<IVideoCapture::VideoMode> modes;
  IVideoCapture* engine = self->capture;
  // NULL from here reaches Explain as `offered` and is stored as None.
  if (engine == NULL || !UnlockedEngineCall([&] { modes = engine->EnumerateNativeModes(); })) return NULL;
  PyObject* list = OrvelModeList(modes);
  // PyList_GetItem lends its reference, so nothing is released in the loop. The words come out as
  // "0: ..., 1: ...", numbered by position in the list.
  for (Py_ssize_t i = 0; list != NULL && i < PyList_Size(list); ++i) {
    Words entry;
    entry << (i ? ", " : "") << static_cast<long long>(i) << ": " << Repr(PyList_GetItem(list, i));
    *words += entry.str();
  }
  if (modes.empty()) *words = "no formats";
  return list;
}

// Width 640, height 480, 24 bits and code 0 give "640x480 RGB24 at 24 bits per pixel". A height of
// -480 gives "640x480 top-down ..." instead.
std::string ModeWords(int32_t width, int32_t height, const int32_t* bitsPerPixel, int32_t fourCC) {
  Words words;
  // The height is widened before it is negated, because -2147483648 has no positive counterpart in
  // 32 bits.
  words << static_cast<long long>(width) << "x" << (height < 0 ? -static_cast<long long>(height) : height);
  if (height < 0) words << " top-down";
  words << " ";
  if (bitsPerPixel && fourCC == 0)
    words << "RGB" << static_cast<long long>(*bitsPerPixel);
  else
    words << FourccName(fourCC);
  if (bitsPerPixel)
    words << " at " << static_cast<long long>(*bitsPerPixel) << " bits per pixel";
  else
    words << " at the bit count offered for it";
  return words.str();
}

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, which a plain char above 127 can
  // be, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void Capture_explainRefusedFormat(CaptureObject* self, int32_t width, int32_t height, const int32_t* bitsPerPixel,
                                  int32_t fourCC, const double* framesPerSecond) {
  HeldError error;
  if (!error.Refuses({kNoSuchFormat, kFormatRefused})) return;
  // The tuple has the shape getFormat() returns, with None for a bit count that was left to the
  // device. The frame rate appears in the note but not here.
  PyObject* requested = NULL;
  if (bitsPerPixel)
    requested = Py_BuildValue("((ii)ii)", width, height, *bitsPerPixel, fourCC);
  else
    requested = Py_BuildValue("((ii)Oi)", width, height, Py_None, fourCC);
  std::string asked = ModeWords(width, height, bitsPerPixel, fourCC);
  if (framesPerSecond) {
    char rate[32];
    // %g drops trailing zeros: 30.0 reads "30" and 29.97 stays "29.97".
    std::snprintf(rate, sizeof(rate), "%g", *framesPerSecond);
    asked += " and ";
    asked += rate;
    asked += " frames/s";
  }
  std::string offeredWords;
  PyObject* offered = OfferedModes(self, &offeredWords);
  Words note;
  note << "setFormat asked for " << asked << "; the device offers " << offeredWords;
  error.Explain(requested, offered, note.str());
}

void Capture_explainRefusedIndex(CaptureObject* self, int index) {
  HeldError error;
  if (!error.Refuses({kNoSuchIndex, kIndexRefused})) return;
  std::string offeredWords;
  PyObject* offered = OfferedModes(self, &offeredWords);
  Words note;
  note << "setNativeFormat asked for position " << static_cast<long long>(index) << "; the device offers "
       << offeredWords;
  error.Explain(OrvelInt_FromLong(index), offered, note.str());
}

void Orvel_explainMissingDevice(PyObject* device) {
  HeldError error;
  if (!error.Refuses({kNoSuchDevice})) return;
  std::vector<DeviceInfo> devices;
  PyObject* offered = NULL;
  std::string words;
  // If the devices cannot be listed, `offered` stays NULL and becomes None, and the first error is
  // still the one raised.
  if (UnlockedEngineCall([&] { devices = IVideoCapture::ListDeviceInfo(); })) {
    offered = PyList_New(0);
    for (size_t i = 0; offered != NULL && i < devices.size(); ++i) {
      const DeviceInfo& info = devices[i];
      PyObject* name = OrvelStr_FromUTF8(info.friendlyName.data(), static_cast<Py_ssize_t>(info.friendlyName.size()));
      PyObject* path = OrvelStr_FromUTF8(info.path.data(), static_cast<Py_ssize_t>(info.path.size()));
      PyObject* id = OrvelStr_FromUTF8(info.id.data(), static_cast<Py_ssize_t>(info.id.size()));
      PyObject* entry = name && path && id ? Py_BuildValue("{s:O,s:O,s:O,s:O}", "name", name, "path", path, "id", id,
                                                           "virtual", info.isVirtual ? Py_True : Py_False)
                                           : NULL;
      // The "O" codes made the dict take its own references, so these three go whether or not an
      // entry was built; any of them may be NULL.
      Py_XDECREF(name);
      Py_XDECREF(path);
      Py_XDECREF(id);
      // Py_CLEAR sets `offered` to NULL, which also ends the loop, so a script sees the full list
      // or None but not a shortened one.
      if (entry == NULL || PyList_Append(offered, entry) < 0) Py_CLEAR(offered);
      Py_XDECREF(entry);
      Words listed;
      listed << (i ? ", " : "") << static_cast<long long>(i) << ": '" << info.friendlyName << "' (" << info.path << ")";
      words += listed.str();
    }
    if (devices.empty()) words = "none";
  }
  if (device == NULL) device = Py_None;
  // The reference is the caller's, and Explain uses one up, so one is added first.
  Py_INCREF(device);
  Words note;
  note << "Capture asked for device " << Repr(device) << "; the devices are " << words;
  error.Explain(device, offered, note.str());
}

void Capture_explainControlName(CaptureObject* self, const std::string& name) {
  HeldError error;
  if (!error.Refuses({kNoSuchControlToGet, kNoSuchControlToSet})) return;
  std::vector<IVideoCapture::Control> controls;
  IVideoCapture* engine = self->capture;
  PyObject* offered = NULL;
  std::string suggestion, words;
  if (engine != NULL && UnlockedEngineCall([&] { controls = engine->EnumerateControls(); })) {
    offered = PyList_New(0);
    for (size_t i = 0; offered != NULL && i < controls.size(); ++i) {
      PyObject* text = OrvelStr_FromUTF8(controls[i].name.data(), static_cast<Py_ssize_t>(controls[i].name.size()));
      if (text == NULL || PyList_Append(offered, text) < 0) Py_CLEAR(offered);
      Py_XDECREF(text);
      words += i ? ", " : "";
      words += controls[i].name;
      // The first name equal but for letter case wins: asking for "brightness" where the device
      // has "Brightness" suggests the latter.
      if (suggestion.empty() && Lower(controls[i].name) == Lower(name)) suggestion = controls[i].name;
    }
    if (controls.empty()) words = "none";
  }
  Words note;
  if (!suggestion.empty()) note << "Did you mean '" << suggestion << "'? ";
  note << "The device's controls: " << words << " (names match exactly, letter case included)";
  error.Explain(OrvelStr_FromUTF8(name.data(), static_cast<Py_ssize_t>(name.size())), offered, note.str());
}
