// tillprobe run as a subprocess from a directory that holds the real library,
// a recording stub in its place, a stub without CashierStop, or nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/protocol.h"
#include "support/program_run.h"
#include "support/scripted_terminal.h"

namespace {

// This is the exact usage text that tillprobe prints for no arguments or for a help flag. Each
// byte counts, since Check compares it whole after TextFile.
const char kHelp[] =
    "Usage:\n"
    "tillprobe [-?] [-help] [-o] [-a] [-b] [-d] [-c] [-i] [-x] [-r] [-v]\n"
    "          [-q] [-s] [-e] [-rd] [-dd] [-pd] [-bi] [-se] [-vi] [-dr]\n"
    "\n"
    "Description:\n"
    "-?        - Show help information message\n"
    "-help     - Show help information message\n"
    "-o        - (command) Operation command\n"
    "-a        - (amount) Operation amount without any delimiters\n"
    "-b        - (amount_cashback) Cashback amount. Only for operation Purchase with Cashback\n"
    "-d        - (amount_cert) Operation amount by certificate. Only for operation Purchase "
    "with EC\n"
    "-c        - (currency) Operation currency code\n"
    "-i        - (terminal_id) Terminal identification\n"
    "-x        - (transaction_id) Transaction ID\n"
    "-r        - (rrn) Retrieval reference number\n"
    "-v        - (auth_code) Authorization code\n"
    "-q        - (receipt_number) Receipt number\n"
    "-s        - (account_type) Account type\n"
    "-e        - (ecr_ref) ECR reference\n"
    "-rd       - (receipt_data) File name for print on POS\n"
    "-dd       - (dialog_data) Dialog properties string\n"
    "-pd       - (proxy_data) Proxy link data string\n"
    "-bi       - (basket_id) Basket ID. Only for operation Purchase with EC\n"
    "-se       - (stage_ec) Stage EC operation: 1 (verification), 2 (auth), 3 (pan status "
    "inquiry), 4 (refund auth), 5 (return)\n"
    "-vi       - (vcard_id) Virtual card id, configurated on TMS -Virtual terminal\n"
    "-dr       - (drop_reponse) Drop response message, 1 (for drop next message)\n"
    "\n"
    "Example of usage:\n"
    "- purchase operation (command 1, amount 1.23, currency 643):\n"
    "    tillprobe -o=1 -a=123 -c=643\n"
    "\n"
    "\n";

// This selects which library file the run folder gets beside tillprobe: none, the built
// libtillgate, the recording stub, or the stub built without CashierStop.
enum class Library { kNone, kReal, kStub, kStubNoStop };

using Outcome = test_support::ProgramRun;

// A working directory for one run, removed afterwards.
class RunDir {
 public:
  explicit RunDir(Library lib) {
    char tmpl[] = "/tmp/tg_tillprobe_XXXXXX";
    path_ = test_support::MakeTempDir(tmpl);
    // kNone gives a null target, so tillprobe is placed without any library; the "no library" case
    // depends on this.
    const char* target = lib == Library::kReal         ? TG_LIBTILLGATE
                         : lib == Library::kStub       ? TG_STUB
                         : lib == Library::kStubNoStop ? TG_STUB_NO_STOP
                                                       : nullptr;
    program_ = test_support::PlaceTillprobe(path_, TG_TILLPROBE, target);
  }
  // The whole folder goes, including any files that a case wrote into it.
  ~RunDir() { std::filesystem::remove_all(path_); }
  std::string const& path() const { return path_; }
  std::string const& program() const { return program_; }

 private:
  std::string path_;
  std::string program_;
};

// Runs tillprobe with args in its run folder, with env added to the environment.
Outcome RunProbe(RunDir const& dir, std::vector<std::string> const& args,
                 std::vector<std::pair<std::string, std::string>> const& env = {}) {
  std::map<std::string, std::string> vars(env.begin(), env.end());
  // This is assigned after the map is built, so it overrides any TILLGATE_PATH in env. The
  // trailing slash lets the program append file names directly.
  vars["TILLGATE_PATH"] = dir.path() + "/";
  return test_support::RunProgram(dir.program(), args, dir.path(), vars);
}

// Each Case is one tillprobe run with its label, library, arguments and extra environment, plus
// the exact standard output and exit status expected.
struct Case {
  const char* what;
  Library lib;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string out;
  int status;
};

// Each case gets a fresh run folder, so nothing one run leaves behind reaches the next.
// SCOPED_TRACE labels each failure with the case's what.
void Check(std::vector<Case> const& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir dir(c.lib);
    Outcome o = RunProbe(dir, c.args, c.env);
    EXPECT_EQ(test_support::TextFile(c.out), o.out);
    EXPECT_EQ(c.status, o.status);
  }
}

// No arguments exit with -2, while an explicit help flag exits with -1, even when it sits among
// other options. A command of -2 ends with -1 and no output at all. The null handle case stops
// after create without a delete.
TEST(Tillprobe, HelpAndRefusals) {
  Check({
      {"no arguments", Library::kStub, {}, {}, kHelp, -2},
      {"-help", Library::kStub, {"-help"}, {}, kHelp, -1},
      {"-? among others", Library::kStub, {"-o=1", "-?", "-a=5"}, {}, kHelp, -1},
      {"negative command", Library::kStub, {"-o=-5"}, {}, "ERROR: no command\n", -1},
      {"command -2", Library::kStub, {"-o=-2"}, {}, "", -1},
      {"no library",
       Library::kNone,
       {"-o=1"},
       {},
       "ERROR: DLL file not open: libtillgate.dll (./libtillgate.so)\n",
       -1},
      {"library without CashierStop",
       Library::kStubNoStop,
       {"-o=1"},
       {},
       "ERROR: CashierStop\n",
       -1},
      {"null handle",
       Library::kStub,
       {"-o=1"},
       {{"TG_STUB_NULL", "1"}},
       "create\nERROR: NO CASHER !!!\n",
       -1},
  });
}

// In the second case, options are set in the byte order of their text, not in argument order.
// "-a=100" comes before "-a=20" because '1' < '2', the repeated "-a=20" is set once, and cd3 maps
// to cashier_data_3 and is set last. Arguments with no value, unknown or upper-case names, and
// "-help=1" set nothing, so run gets 0. In the third case "-o=abc" sorts after "-o=7" and runs as
// 0. The fourth shows a leading space and a trailing letter being ignored, giving 12. A nonzero
// result or a response code other than "0" prints an extra line, even when the code is empty.
TEST(Tillprobe, HandsOverOptionsInByteOrder) {
  Check({
      {"purchase example",
       Library::kStub,
       {"-o=1", "-a=123", "-c=643"},
       {{"TG_STUB_RESPONSE", "0"}},
       "create\nclear\nset amount=123 -1\nset currency=643 -1\nset command=1 -1\nrun 1\n"
       "get response_code 4096\ndelete\n",
       0},
      {"byte order, extension keys last, ignored arguments",
       Library::kStub,
       {"-cd3=x", "-a=20", "-a=100", "zzz", "-", "-help=1", "-o", "-unknown=1", "-a=20", "-A=1",
        "-dr=1=2"},
       {{"TG_STUB_RESPONSE", "0"}},
       "create\nclear\nset amount=100 -1\nset amount=20 -1\nset drop_reponse=1=2 -1\n"
       "set cashier_data_3=x -1\nrun 0\nget response_code 4096\ndelete\n",
       0},
      {"last -o in byte order wins; text command",
       Library::kStub,
       {"-o=7", "-o=abc"},
       {{"TG_STUB_RESULT", "5"}, {"TG_STUB_RESPONSE", "0"}},
       "create\nclear\nset command=7 -1\nset command=abc -1\nrun 0\nresult: 5\n"
       "get response_code 4096\ndelete\n",
       0},
      {"response code other than 0, no response code",
       Library::kStub,
       {"-o= 12x"},
       {{"TG_STUB_RESPONSE", "05"}},
       "create\nclear\nset command= 12x -1\nrun 12\nget response_code 4096\n"
       "response code: 05\ndelete\n",
       0},
      {"no response code",
       Library::kStub,
       {"-o=2"},
       {},
       "create\nclear\nset command=2 -1\nrun 2\nget response_code 4096\nresponse code: \n"
       "delete\n",
       0},
  });
}

// When CashierRun throws, tillprobe reports the exception and exits with -1 before either get or
// delete. The text of a std::exception is shown; anything else becomes "unknown exception".
TEST(Tillprobe, ExceptionFromALibraryCallEndsWithoutDelete) {
  Check({
      {"standard exception",
       Library::kStub,
       {"-o=1"},
       {{"TG_STUB_THROW", "std"}},
       "create\nclear\nset command=1 -1\nrun 1\nERROR: exception: stub failure\n",
       -1},
      {"other exception",
       Library::kStub,
       {"-o=1"},
       {{"TG_STUB_THROW", "int"}},
       "create\nclear\nset command=1 -1\nrun 1\nERROR: unknown exception\n",
       -1},
  });
}

// -rd names a file whose bytes, \r\n included, pass unchanged as receipt_data. An empty name, a
// missing file or a non-regular file passes an empty value, and each run still exits 0 with
// command 0.
TEST(Tillprobe, ReceiptDataIsTheFileContent) {
  RunDir dir(Library::kStub);
  std::string const file = dir.path() + "/receipt.txt";
  std::ofstream(file, std::ios::binary) << "line 1\r\nline=2\n";
  // Name bytes that the ANSI code page reads outside Latin-1 name the file
  // that fopen opens: 0x80 is U+20AC in Windows-1252 and U+0402 in
  // Windows-1251, where F7 E5 EA is Cyrillic (wine takes Windows-1251 from
  // LC_ALL=ru_RU.UTF-8 when the host has that locale).
  std::string const euro_name = dir.path() + "/receipt \x80.txt";
  std::string const cyrillic_name = dir.path() + "/\xF7\xE5\xEA.txt";
  std::ofstream(euro_name, std::ios::binary) << "euro";
  std::ofstream(cyrillic_name, std::ios::binary) << "cyrillic";
  struct Case {
    std::string arg;
    std::string value;
  };
  std::vector<Case> cases = {
      {"-rd=" + file, "line 1\r\nline=2\n"},
      {"-rd=" + euro_name, "euro"},
      {"-rd=" + cyrillic_name, "cyrillic"},
      {"-rd=", ""},
      {"-rd=" + dir.path() + "/missing.txt", ""},
      // Not regular files: never read (a directory used to abort the
      // program, /dev/zero to read until memory ran out).
      {"-rd=" + dir.path(), ""},
      {"-rd=/dev/zero", ""},
  };
  // The FIFO case runs only off Windows, where mkfifo exists.
  if (!test_support::OnWindows()) {
    // A FIFO without a writer: opening it must not wait for one.
    std::string const fifo = dir.path() + "/fifo";
    std::string said;
    ASSERT_EQ(0, test_support::ReadCommand("mkfifo '" + fifo + "' 2>&1", &said)) << said;
    cases.push_back({"-rd=" + fifo, ""});
  }
  for (auto const& c : cases) {
    SCOPED_TRACE(c.arg);
    Outcome o = RunProbe(dir, {c.arg}, {{"TG_STUB_RESPONSE", "0"}});
    EXPECT_EQ(test_support::TextFile("create\nclear\nset receipt_data=" + c.value +
                                     " -1\nrun 0\nget response_code 4096\ndelete\n"),
              o.out);
    EXPECT_EQ(0, o.status);
  }
}

// With no terminal configured, the real library makes tillprobe print result -1 and response code
// -1, yet the exit status stays 0. Only the registry lookup changes the output.
TEST(Tillprobe, RealLibraryWithoutTerminalReportsFailure) {
  // Loading the library looks the legacy registry key up once: "---" when the
  // registry holds no key.
  RunDir dir(Library::kReal);
  std::string const registry = dir.path() + "/registry.ini";
  struct {
    bool key;
    std::string out;
  } const cases[] = {
      {true, "result: -1\nresponse code: -1\n"},
      {false, "---\nresult: -1\nresponse code: -1\n"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.key);
    // The RegistryKeys object lives for the whole run in both cases. Only the keyed case points
    // TILLGATE_REGISTRY at the file it names.
    std::unique_ptr<test_support::RegistryKeys> keys(
        c.key ? new test_support::RegistryKeys(
                    registry,
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tovrin\\Pelkor Auth Library]\n"
                    "WorkPath=" +
                        dir.path() + "\n")
              : new test_support::RegistryKeys());
    Outcome o = RunProbe(dir, {"-o=1", "-a=123", "-c=643"},
                         {{"TILLGATE_REGISTRY", c.key ? registry : dir.path() + "/missing.ini"}});
    EXPECT_EQ(test_support::TextFile(c.out), o.out);
    EXPECT_EQ(0, o.status);
  }
}

TEST(Tillprobe, RealLibraryRunsAPurchaseWithTheTerminal) {
  RunDir dir(Library::kReal);
  test_support::ScriptedTerminal term;
  // cashier.ini in the run folder, which TILLGATE_PATH names, gives the real library the
  // terminal's connection.
  std::ofstream(dir.path() + "/cashier.ini") << "[Main]\nConnection=" << term.Connection() << "\n";
  test_support::Message first;
  term.Start([&](test_support::Terminal& t) {
    t.Accept();
    first = t.ReceiveContext();
    // Answering the first context with response code 3 makes tillprobe print 3 both as the result
    // and as the response code.
    t.SendResult(test_support::Tlv()
                     .AddI32(tillgate::tag::ResponseCode, 3)
                     .Add(tillgate::tag::AuthCode, "A1B2C3"));
    t.Close();
  });
  // This keeps a RegistryKeys for the run as the cases above do, while TILLGATE_REGISTRY names a
  // missing file; hence the leading "---".
  test_support::RegistryKeys no_key;
  Outcome o = RunProbe(dir, {"-o=1", "-a=123", "-c=643"},
                       {{"TILLGATE_REGISTRY", dir.path() + "/missing.ini"}});
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(1, first.Command());
  EXPECT_EQ(test_support::TextFile("---\nresult: 3\nresponse code: 3\n"), o.out);
  EXPECT_EQ(0, o.status);  // an operation run to its end, whatever its result
  // The real library leaves outdata.txt in the run folder as key=value lines. Each check below
  // looks for one whole line by substring.
  std::ifstream out_data(dir.path() + "/outdata.txt");
  std::string all((std::istreambuf_iterator<char>(out_data)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, all.find("auth_code=A1B2C3\n"));
  EXPECT_NE(std::string::npos, all.find("response_code=3\n"));
}

// Amounts and currencies typed as a new user might: what is not decimal
// digits is not sent (never another value), and the console log says why.
TEST(Tillprobe, InputsThatAreNotDigitsAreNotSent) {
  // A value that is not all digits is left out of the context rather than altered, and the other
  // value is still sent. The [Log] section written below is what places the ERROR line in
  // tillprobe's standard output.
  const std::string kNoElement = "absent";
  const char* const kAmount =
      "Cashier: CollectTags: amount not sent: it must be 1 to 11 decimal digits";
  const char* const kCurrency =
      "Cashier: CollectTags: currency not sent: it must be 3 to 4 decimal digits";
  const struct {
    std::vector<std::string> args;
    std::string amount;    // the element's bytes
    std::string currency;  // the element's bytes
    const char* error;     // the log's ERROR line
  } cases[] = {
      {{"-o=1", "-a=-5", "-c=643"}, kNoElement, "\x06\x43", kAmount},
      {{"-o=1", "-a=1.23", "-c=643"}, kNoElement, "\x06\x43", kAmount},
      {{"-o=1", "-a=12abc", "-c=643"}, kNoElement, "\x06\x43", kAmount},
      {{"-o=1", "-a=100", "-c=RUB"}, std::string("\0\0\0\0\x01\0", 6), kNoElement, kCurrency},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    RunDir dir(Library::kReal);
    test_support::ScriptedTerminal term;
    std::ofstream(dir.path() + "/cashier.ini")
        << "[Main]\nConnection=" << term.Connection() << "\n[Log]\nLevel=1\nType=1\n";
    test_support::Message first;
    term.Start([&](test_support::Terminal& t) {
      t.Accept();
      first = t.ReceiveContext();
      t.SendResult(test_support::Tlv().AddI32(tillgate::tag::ResponseCode, 0));
      t.Close();
    });
    Outcome o = RunProbe(dir, c.args, {{"TILLGATE_REGISTRY", dir.path() + "/missing.ini"}});
    ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript() << o.out;
    // This yields the element's raw bytes, or kNoElement when the context has no element for the
    // tag.
    auto element = [&](uint32_t tag) {
      return first.ctx.Has(tag) ? first.ctx.Get(tag) : kNoElement;
    };
    EXPECT_EQ(c.amount, element(tillgate::tag::Amount));
    EXPECT_EQ(c.currency, element(tillgate::tag::Currency));
    // The ERROR text is searched anywhere in the output, not matched as a whole line.
    EXPECT_NE(std::string::npos, o.out.find(std::string("[ERROR] ") + c.error)) << o.out;
    // The run still ends with status 0, since the operation went ahead without the rejected value.
    EXPECT_EQ(0, o.status);
  }
}

}  // namespace
