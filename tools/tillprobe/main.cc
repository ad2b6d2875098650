// tillprobe: runs one operation of libtillgate from the command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <tillgate.h>

#include "foundation/pl/dynamic_library.h"
#include "tools/tillprobe/open_file.h"

namespace {

// One row of the option table: the key as typed before "=", the engine setting it becomes, and its
// help text.
struct Keys {
  std::string key;   // the option as typed before "="
  std::string name;  // parameter or setting name; empty for the help options
  std::string help;
};

struct CmdParams {
  std::string name;
  std::string value;
  int len;  // always -1: the value is a NUL-terminated text
};

const char program_name[] = "tillprobe";
const char dll_name_win[] = "libtillgate.dll";
const char dll_name_linux[] = "./libtillgate.so";

// Filled by ParseCmdParams, then set on the engine in list order by Main.
std::vector<CmdParams> cmd_param_list;

// Null until Main opens the library and Bind fills each pointer. The pointer types come from the
// declarations in tillgate.h.
pl::LibraryHandle extern_dll = nullptr;
decltype(&CashierCreate) fCashierCreate = nullptr;
decltype(&CashierDelete) fCashierDelete = nullptr;
decltype(&CashierClear) fCashierClear = nullptr;
decltype(&CashierSet) fCashierSet = nullptr;
decltype(&CashierGet) fCashierGet = nullptr;
decltype(&CashierRun) fCashierRun = nullptr;
decltype(&CashierStop) fCashierStop = nullptr;

// Built once on first use. Rows with an empty name only call up the help.
const std::vector<Keys>& ProgramKeys() {
  static const std::vector<Keys> program_keys = {
      {"-?", "", "Show help information message"},
      {"-help", "", "Show help information message"},
      {"-o", "command", "Operation command"},
      {"-a", "amount", "Operation amount without any delimiters"},
      {"-b", "amount_cashback", "Cashback amount. Only for operation Purchase with Cashback"},
      {"-d", "amount_cert", "Operation amount by certificate. Only for operation Purchase with EC"},
      {"-c", "currency", "Operation currency code"},
      {"-i", "terminal_id", "Terminal identification"},
      {"-x", "transaction_id", "Transaction ID"},
      {"-r", "rrn", "Retrieval reference number"},
      {"-v", "auth_code", "Authorization code"},
      {"-q", "receipt_number", "Receipt number"},
      {"-s", "account_type", "Account type"},
      {"-e", "ecr_ref", "ECR reference"},
      {"-rd", "receipt_data", "File name for print on POS"},
      {"-dd", "dialog_data", "Dialog properties string"},
      {"-pd", "proxy_data", "Proxy link data string"},
      {"-bi", "basket_id", "Basket ID. Only for operation Purchase with EC"},
      {"-se", "stage_ec",
       "Stage EC operation: 1 (verification), 2 (auth), 3 (pan status inquiry), 4 (refund auth), "
       "5 (return)"},
      {"-vi", "vcard_id", "Virtual card id, configurated on TMS -Virtual terminal"},
      {"-dr", "drop_reponse", "Drop response message, 1 (for drop next message)"},
  };
  return program_keys;
}

// Ten more keys, -cd0 to -cd9, mapped to cashier_data_0 to cashier_data_9. They are left out of
// the help.
const std::vector<Keys>& ExtensionKeys() {
  static const std::vector<Keys> extension_keys = [] {
    std::vector<Keys> keys;
    for (char d = '0'; d <= '9'; ++d) {
      keys.push_back(Keys{std::string("-cd") + d, std::string("cashier_data_") + d, ""});
    }
    return keys;
  }();
  return extension_keys;
}

// The usage line wraps when adding " [key]" would pass the limit. The limit counts the whole
// string, so it grows by 70 at each break, and each new line is indented by the width of the
// program name. Returns -2, which Main reads as help shown.
int PrintHelp() {
  std::string text = "Usage:\n";
  std::string usage = program_name;
  size_t limit = 70;
  for (const Keys& row : ProgramKeys()) {
    if (usage.size() + row.key.size() + 2 > limit) {
      usage += "\n" + std::string(std::strlen(program_name), ' ');
      limit += 70;
    }
    usage += " [" + row.key + "]";
  }
  text += usage;
  text += "\n\nDescription:\n";
  for (const Keys& row : ProgramKeys()) {
    std::string key = row.key;
    // Keys shorter than ten characters are padded so the descriptions line up.
    if (key.size() < 10) key.append(10 - key.size(), ' ');
    text += key + "- ";
    if (!row.name.empty()) text += "(" + row.name + ") ";
    text += row.help + "\n";
  }
  text += "\nExample of usage:\n";
  text += "- purchase operation (command 1, amount 1.23, currency 643):\n";
  text += std::string("    ") + program_name + " -o=1 -a=123 -c=643\n\n";
  text += "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return -2;
}

// The first row whose key equals key exactly, null when none.
const Keys* FindKey(const std::vector<Keys>& table, std::string const& key) {
  for (const Keys& row : table) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// Splits "key=value" at the first "="; false without one.
bool SplitOption(std::string const& arg, std::string& key, std::string& value) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return false;
  key = arg.substr(0, eq);
  value = arg.substr(eq + 1);
  return true;
}

// The whole content of the file, "" when the name is empty or it does not
// open as a regular file (a directory, a FIFO or a device such as /dev/zero is
// never read). Nothing is thrown.
std::string ReadWholeFile(std::string const& file_name) {
  if (file_name.empty()) return std::string();
  std::FILE* in = tillprobe::OpenRegularFile(file_name.c_str());
  if (in == nullptr) return std::string();
  std::string content;
  bool ok = false;
  try {
    // Reads in 64 KiB blocks. ok stays false if a read fails or an append throws, so a partly read
    // file gives "".
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) content.append(block, got);
    ok = std::ferror(in) == 0;
  } catch (...) {
  }
  std::fclose(in);
  return ok ? content : std::string();
}

// Arguments go into a std::set, so exact duplicates collapse and the options are handled in sorted
// text order, not command-line order. Arguments shorter than two characters or not starting with
// '-' are dropped.
int ParseCmdParams(int argc, char** argv) {
  std::set<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr || std::strlen(argv[i]) < 2 || argv[i][0] != '-') continue;
    args.insert(argv[i]);
  }
  // A help option anywhere wins over all the others.
  if (args.count("-help") != 0 || args.count("-?") != 0) return PrintHelp();

  int command = 0;
  std::string key;
  std::string value;
  for (const std::string& arg : args) {
    if (!SplitOption(arg, key, value)) continue;
    const Keys* row = FindKey(ProgramKeys(), key);
    if (row == nullptr || row->name.empty()) continue;
    if (row->name == "command") {
      // Reset before each parse, so "-o=abc" gives 0. The command is also passed on as a setting.
      command = 0;
      std::istringstream in(value);
      in >> command;
    } else if (row->name == "receipt_data") {
      // The value becomes the file's content, or "" when the file cannot be read.
      value = ReadWholeFile(value);
    }
    cmd_param_list.push_back(CmdParams{row->name, value, -1});
  }
  // A second pass, so the cashier_data settings come after all the others.
  for (const std::string& arg : args) {
    if (!SplitOption(arg, key, value)) continue;
    const Keys* row = FindKey(ExtensionKeys(), key);
    if (row == nullptr || row->name.empty()) continue;
    cmd_param_list.push_back(CmdParams{row->name, value, -1});
  }
  // 0 when no -o was given.
  return command;
}

// Binds fn to the named function; prints the name and gives false when missing.
template <typename F>
bool Bind(F& fn, const char* name) {
  fn = reinterpret_cast<F>(pl::FindFunction(extern_dll, name));
  if (fn != nullptr) return true;
  std::printf("ERROR: %s\n", name);
  return false;
}

int Main(int argc, char** argv) {
  // With no arguments at all, the help is shown and the exit value is -2. Help asked for by an
  // option gives -1.
  if (argc <= 1) return PrintHelp();

  int command = ParseCmdParams(argc, argv);
  if (command == -2) return -1;
  if (command < 0) {
    std::printf("ERROR: no command\n");
    return -1;
  }

  // The Windows name is tried first, then ./libtillgate.so relative to the current directory.
  extern_dll = pl::OpenLibrary(dll_name_win);
  if (extern_dll == nullptr) extern_dll = pl::OpenLibrary(dll_name_linux);
  if (extern_dll == nullptr) {
    std::printf("ERROR: DLL file not open: %s (%s)\n", dll_name_win, dll_name_linux);
    return -1;
  }

  // Stops at the first missing function and prints its name.
  if (!Bind(fCashierCreate, "CashierCreate") || !Bind(fCashierDelete, "CashierDelete") ||
      !Bind(fCashierClear, "CashierClear") || !Bind(fCashierSet, "CashierSet") ||
      !Bind(fCashierGet, "CashierGet") || !Bind(fCashierRun, "CashierRun") ||
      !Bind(fCashierStop, "CashierStop")) {
    return -1;
  }

  // An exception from here on ends the run without deleting the handle (main).
  CashierHandle handle = fCashierCreate();
  if (handle == nullptr) {
    std::printf("ERROR: NO CASHER !!!\n");
    return -1;
  }
  // Clear comes before the settings, and each setting is applied in the order it was parsed.
  fCashierClear(handle);
  for (const CmdParams& p : cmd_param_list) {
    fCashierSet(handle, p.name.c_str(), p.value.c_str(), p.len);
  }
  int result = fCashierRun(handle, command);
  // A nonzero result is only printed; the program still exits with 0.
  if (result != 0) std::printf("result: %d\n", result);

  // The buffer is filled with zeros, so if Get writes nothing the text is "" and "response code: "
  // is printed.
  std::vector<char> text(4096, '\0');
  fCashierGet(handle, "response_code", text.data(), static_cast<int>(text.size()));
  if (std::strcmp(text.data(), "0") != 0) std::printf("response code: %s\n", text.data());

  fCashierDelete(handle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With stdout unbuffered, each printf appears at once and in order with anything else written to
  // it.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // No exception leaves main: one that escapes a library call or any other
  // step prints its text and ends the program with -1.
  try {
    return Main(argc, argv);
  } catch (std::exception const& e) {
    std::printf("ERROR: exception: %s\n", e.what());
  } catch (...) {
    std::printf("ERROR: unknown exception\n");
  }
  return -1;
}
