// The legacy key=value files and their four tables: "cashreg.ini" (Cashreq),
// "ops.ini" (Operations), "rc_conv.ini" (RcConv) and "rc_res.ini" (RcResult).
// Not locked: one thread at a time.
#ifndef TILLGATE_LEGACY_SETTINGS_H
#define TILLGATE_LEGACY_SETTINGS_H

#include <cstdint>
#include <map>
#include <string>

namespace pos_ecr {

// Reads a key=value file and hands each pair to MakePair.
class Settings {
 public:
  virtual ~Settings() = default;

  // Stores one pair; the base version does nothing.
  virtual void MakePair(std::string key, std::string value);

  // Reads the file at path ("\" counts as a folder separator): each line is
  // trimmed, empty lines and lines starting with "#" or ";" are skipped, a
  // line "key=value" gives (upper-cased key, value) with blanks around "="
  // kept, any other line gives (line, "1"). Pairs go to MakePair in file
  // order. 0 read, -1 when the file does not exist (the table is unchanged).
  int SetFile(std::string const& path);
};

// "cashreg.ini": upper-case keys to values, starting from built-in values.
class Cashreq : public Settings {
 public:
  Cashreq();

  // Stores value under the upper-cased key, replacing what was there.
  void MakePair(std::string key, std::string value) override;

  // The value under the upper-cased key; an absent key is added empty.
  std::string& operator[](std::string const& key);
  // True when key, taken as given, is present and its value is not "0".
  bool IsExist(std::string const& key) const;
  // operator[] converted to a number (GetChar: the low byte of GetInt).
  int32_t GetLong(std::string const& key);
  int GetInt(std::string const& key);
  char GetChar(std::string const& key);
  // Removes key, taken as given, if present.
  void Delete(std::string const& key);

 private:
  std::map<std::string, std::string> values_;
};

// "ops.ini": legacy operation code to "type,id[,name]".
class Operations : public Settings {
 public:
  struct OpsParam {
    // "type,id,name": the name is everything after the second comma, "NONE"
    // without one; without any comma type and id are -1 and the name empty.
    explicit OpsParam(std::string const& text);

    int type;
    int id;
    std::string name;
  };

  // Stores the parsed value under a key of digits only; other keys are ignored.
  void MakePair(std::string key, std::string value) override;

  bool IsExist(int code) const;
  // -1 for a code without entry.
  int GetType(int code) const;
  int GetId(int code) const;
  // "NONE" for a code without entry.
  std::string GetName(int code) const;
  // The name of the lowest code whose id is id; "NONE" when none has.
  std::string GetNameById(int id) const;
  // One DEBUG line per entry, in order of code.
  void Print() const;

 private:
  std::map<int, OpsParam> ops_;
};

// "rc_conv.ini": response code to response code.
class RcConv : public Settings {
 public:
  // Stores the pair when key and value are digits only; others are ignored.
  void MakePair(std::string key, std::string value) override;
  // The mapped code, or code itself when it has no entry.
  int operator[](int code) const;

 private:
  std::map<int, int> codes_;
};

// "rc_res.ini": response code to its text.
class RcResult : public Settings {
 public:
  // Stores value as it stands under a key of digits only; others are ignored.
  void MakePair(std::string key, std::string value) override;
  // The code's text, or the empty default text when it has none.
  std::string operator[](int code) const;

 private:
  std::map<int, std::string> texts_;
  std::string default_text_;
};

}  // namespace pos_ecr

#endif  // TILLGATE_LEGACY_SETTINGS_H
