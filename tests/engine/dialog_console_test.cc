// The console presenter: its screens byte for byte and its answers, typed
// into a pseudo-terminal only once the prompt has appeared, or read from an
// input at its end. Each run is a child process that owns the terminal as
// its standard input and output.
#include "engine/dialog_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialog_dll.h"
#include "engine/ecr_display.h"
#include "engine/protocol.h"
#include "support/recording_log_writer.h"
#include "support/timing.h"

namespace {

using pos_ecr::EcrDisplay;
using pos_ui::DialogBoxProp;
using pos_ui::MenuProp;
using tillgate::DialogConsole;

// The text to type once the prompt has appeared (after the previous one).
struct Step {
  std::string prompt;
  std::string typed;
};

struct Outcome {
  std::string screen;   // everything the child wrote to standard output
  std::string results;  // what the body returned
  bool finished = false;
};

enum class Input { kTerminal, kDevNull, kPiped };

bool WriteAll(int fd, std::string const& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Runs body in a child whose standard output is a pseudo-terminal (no echo,
// no output processing) and whose standard input is the same terminal,
// /dev/null or a pipe that holds piped and then ends. The steps are typed in
// order, each after its prompt.
Outcome RunConsole(std::function<std::string()> const& body, std::vector<Step> const& steps,
                   Input input = Input::kTerminal, std::string const& piped = std::string()) {
  Outcome out;
  int master = -1, slave = -1, results[2], stdin_pipe[2];
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::pipe(results) != 0 ||
      ::pipe(stdin_pipe) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return out;
  }
  // Small enough for the pipe's buffer.
  if (!WriteAll(stdin_pipe[1], piped)) ADD_FAILURE() << "input not piped";
  ::close(stdin_pipe[1]);
  struct termios tio;
  ::tcgetattr(slave, &tio);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(slave, TCSANOW, &tio);

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = input == Input::kTerminal ? slave
                   : input == Input::kPiped  ? stdin_pipe[0]
                                             : ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(slave, 1);
    ::close(master);
    ::close(results[0]);
    // As in a program started on the terminal (the parent's stdout was set up
    // for a pipe): line-buffered, so a read of standard input shows the prompt.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    const std::string r = body();
    std::fflush(stdout);
    WriteAll(results[1], r);
    ::_exit(0);
  }
  ::close(slave);
  ::close(results[1]);
  ::close(stdin_pipe[0]);

  size_t next = 0, from = 0;
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (::poll(&p, 1, test_support::kChildMs) <= 0) {
      ADD_FAILURE() << "no output; screen so far:\n" << out.screen;
      ::kill(pid, SIGKILL);
      break;
    }
    char buf[512];
    const ssize_t n = ::read(master, buf, sizeof(buf));
    if (n <= 0) break;  // EIO once the child has closed the terminal
    out.screen.append(buf, static_cast<size_t>(n));
    while (next < steps.size()) {
      const size_t at = out.screen.find(steps[next].prompt, from);
      if (at == std::string::npos) break;
      from = at + steps[next].prompt.size();
      WriteAll(master, steps[next].typed);
      ++next;
    }
  }
  char buf[512];
  for (ssize_t n; (n = ::read(results[0], buf, sizeof(buf))) > 0;)
    out.results.append(buf, static_cast<size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && next == steps.size();
  ::close(master);
  ::close(results[0]);
  return out;
}

TlvBuff MenuCtx(std::string const& title, std::vector<MenuProp::MenuItem> const& items) {
  TlvBuff ctx;
  EcrDisplay::MakeMenu(MenuProp(title, &items), ctx, 0, false);
  return ctx;
}

TlvBuff BoxCtx(DialogBoxProp::Button::Type button, std::string const& title,
               std::string const& text) {
  TlvBuff ctx;
  EcrDisplay::MakeDialogBox(DialogBoxProp(button, title, text), ctx);
  return ctx;
}

TlvBuff InputCtx(std::string const& title, std::string const& def, std::string const& info = "",
                 std::string const& error = "") {
  TlvBuff ctx;
  pos_ui::InputProp prop(pos_ui::InputProp::Type::kDefault, title, def, 32, 0);
  EcrDisplay::MakeInput(prop, ctx);
  if (!info.empty()) ctx.set(tillgate::tag::InputInfo, info);
  if (!error.empty()) ctx.set(tillgate::tag::InputError, error);
  return ctx;
}

// "<result>:<text>;" of one input, the text starting as "keep".
std::string AskInput(DialogConsole& console, TlvBuffView const& ctx) {
  std::string text = "keep";
  const int r = console.ShowInput(ctx, &text);
  return std::to_string(r) + ":" + text + ";";
}

const char kStars[] = "******************************\n";

TEST(DialogConsoleTest, StatusScreenAndNoKeys) {
  DialogConsole console;
  TlvBuff ctx;
  EcrDisplay::MakeStatus(pos_ui::StatusProp("Title", "Text"), ctx);
  ctx.set(tillgate::tag::StatusText2, std::string("hidden"));
  TlvBuff untitled;
  EcrDisplay::MakeStatus(pos_ui::StatusProp("", "Only text"), untitled);

  testing::internal::CaptureStdout();
  EXPECT_EQ(0, console.ShowStatus(ctx));
  EXPECT_EQ(0, console.ShowStatus(untitled));
  EXPECT_EQ(std::string("\n*********** Status ***********\nTitle\nText\n") + kStars + "\n" +
                "\n*********** Status ***********\n\nOnly text\n" + kStars + "\n",
            testing::internal::GetCapturedStdout());
  EXPECT_FALSE(console.IsKeyPressed());
  EXPECT_EQ(-1, console.GetKey());
}

TEST(DialogConsoleTest, MenuAnswersZeroOnlyForItemOne) {
  const std::vector<std::string> lines = {"1", "  1", "01", "1abc", "2", "0", "-1", "abc", ""};
  std::vector<Step> steps;
  for (const std::string& line : lines) steps.push_back(Step{"Select: ", line + "\n"});

  const Outcome out = RunConsole(
      [&] {
        test_support::ScopedLogCapture log(tracelog::LEVEL_DEBUG);
        DialogConsole console;
        const TlvBuff ctx = MenuCtx("Pick", {"A", "B"});
        std::string r;
        for (size_t i = 0; i < lines.size(); ++i) r += std::to_string(console.ShowMenu(ctx)) + ";";
        for (const std::string& text : log.Texts()) r += "|" + text;
        return r;
      },
      steps);
  ASSERT_TRUE(out.finished) << out.screen;
  EXPECT_EQ(
      "0;0;0;0;-1;-1;-1;-1;-1;"
      "|DialogConsole: ShowMenu: selected: 1|DialogConsole: ShowMenu: selected: 1"
      "|DialogConsole: ShowMenu: selected: 1|DialogConsole: ShowMenu: selected: 1"
      "|DialogConsole: ShowMenu: selected: 2|DialogConsole: ShowMenu: selected: 0"
      "|DialogConsole: ShowMenu: selected: -1|DialogConsole: ShowMenu: selected: 0",
      out.results);
  const std::string first =
      std::string("\n************ Menu ************\nPick\n 1: A\n 2: B\n") + kStars + "Select: ";
  EXPECT_EQ(first, out.screen.substr(0, first.size()));
}

// A dialog box reads one key but takes its whole line, so the menu or input
// after it reads its own answer instead of the rest of that line.
TEST(DialogConsoleTest, EachDialogAnswersFromItsOwnLine) {
  const std::vector<Step> steps = {
      {"Select (1 - yes, other - no): ", "1\n"},
      {"Select: ", "1\n"},
      {"Select (1 - yes, other - no): ", "yes\n"},
      {"Input: ", "abc\n"},
      {"Press any key ...", "x\n"},
      {"Select: ", "1\n"},
  };
  const Outcome out = RunConsole(
      [] {
        DialogConsole console;
        const TlvBuff yes_no = BoxCtx(DialogBoxProp::Button::kYesNo, "Confirm", "Pay 1.00?");
        const TlvBuff menu = MenuCtx("Pick", {"A"});
        std::string r;
        r += std::to_string(console.ShowDialogBox(yes_no)) + ";";
        r += std::to_string(console.ShowMenu(menu)) + ";";
        r += std::to_string(console.ShowDialogBox(yes_no)) + ";";
        r += AskInput(console, InputCtx("Code", ""));
        r +=
            std::to_string(console.ShowDialogBox(BoxCtx(DialogBoxProp::Button::kOk, "", ""))) + ";";
        r += std::to_string(console.ShowMenu(menu)) + ";";
        return r;
      },
      steps);
  ASSERT_TRUE(out.finished) << out.screen;
  EXPECT_EQ("0;0;-1;0:abc;0;0;", out.results);
  const std::string first = std::string("\n********* Dialog box *********\nConfirm\nPay 1.00?\n") +
                            kStars + "Select (1 - yes, other - no): ";
  EXPECT_EQ(first, out.screen.substr(0, first.size()));
  EXPECT_NE(std::string::npos,
            out.screen.find(std::string("\n********* Dialog box *********\n\n\n") + kStars +
                            "Press any key ..."));
}

// What was typed before a dialog box is shown is not taken as its answer.
TEST(DialogConsoleTest, DialogBoxDiscardsEarlierInput) {
  const std::vector<Step> steps = {
      {"Select: ", "1\n2\n"},
      {"Select (1 - yes, other - no): ", "1\n"},
  };
  const Outcome out = RunConsole(
      [] {
        DialogConsole console;
        std::string r = std::to_string(console.ShowMenu(MenuCtx("", {"A"}))) + ";";
        return r +
               std::to_string(
                   console.ShowDialogBox(BoxCtx(DialogBoxProp::Button::kYesNo, "", ""))) +
               ";";
      },
      steps);
  ASSERT_TRUE(out.finished) << out.screen;
  EXPECT_EQ("0;0;", out.results);
}

TEST(DialogConsoleTest, InputScreenAndAnswers) {
  const std::string long_text(40, '7');
  const std::vector<Step> steps = {
      {"Input: ", "\n"}, {"Input: ", "abc\n"}, {"Input: ", long_text + "\n"}};
  const Outcome out = RunConsole(
      [] {
        DialogConsole console;
        std::string r = AskInput(console, InputCtx("Amount", "100", "Max 999", "Too big"));
        r += AskInput(console, InputCtx("Amount", "100"));
        return r + AskInput(console, InputCtx("", ""));
      },
      steps);
  ASSERT_TRUE(out.finished) << out.screen;
  // An empty line refuses and leaves the text, the default is not taken; the
  // maximum length is not enforced.
  EXPECT_EQ("-1:keep;0:abc;0:" + long_text + ";", out.results);
  const std::string screens =
      std::string("\n*********** Input  ***********\nCaption  : Amount\nDef value: 100\n") +
      "Info     : Max 999\nErr     : Too big\n" + kStars +
      "Input: " + "\n*********** Input  ***********\nCaption  : Amount\nDef value: 100\n" + kStars +
      "Input: ";
  EXPECT_EQ(screens, out.screen.substr(0, screens.size()));
}

TEST(DialogConsoleTest, EndOfInput) {
  const Outcome out = RunConsole(
      [] {
        DialogConsole console;
        std::string r = std::to_string(console.ShowMenu(MenuCtx("", {"A"}))) + ";";
        r += AskInput(console, InputCtx("", "100"));
        r += std::to_string(console.ShowDialogBox(BoxCtx(DialogBoxProp::Button::kYesNo, "", "")));
        r += ";";
        return r +
               std::to_string(console.ShowDialogBox(BoxCtx(DialogBoxProp::Button::kOk, "", "")));
      },
      {}, Input::kDevNull);
  ASSERT_TRUE(out.finished) << out.screen;
  EXPECT_EQ("-1;-1:keep;-1;0", out.results);
}

// Answers from a file made on Windows: one CR before each LF is dropped.
TEST(DialogConsoleTest, AnswersEndingInCrLf) {
  const Outcome out = RunConsole(
      [] {
        DialogConsole console;
        const TlvBuff menu = MenuCtx("", {"A"});
        std::string r = std::to_string(console.ShowMenu(menu)) + ";";
        r += std::to_string(console.ShowMenu(menu)) + ";";
        r += AskInput(console, InputCtx("", ""));
        r += AskInput(console, InputCtx("", ""));
        return r + AskInput(console, InputCtx("", ""));
      },
      {}, Input::kPiped, "1\r\n\r\n250\r\n\r\na\r\r\n");
  ASSERT_TRUE(out.finished) << out.screen;
  EXPECT_EQ("0;-1;0:250;-1:keep;0:a\r;", out.results);
}

TEST(DialogsTest, CreateInstanceChoosesByType) {
  struct Case {
    int type;
    bool console;
  };
  const Case cases[] = {{0, true}, {1, false}, {2, true}, {-1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    testing::internal::CaptureStdout();
    std::unique_ptr<tillgate::Dialogs> d(
        tillgate::Dialogs::CreateInstance(static_cast<tillgate::Dialogs::Type>(c.type)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.console, dynamic_cast<DialogConsole*>(d.get()) != nullptr);
    EXPECT_EQ(!c.console, dynamic_cast<tillgate::DialogDll*>(d.get()) != nullptr);
  }
}

}  // namespace
