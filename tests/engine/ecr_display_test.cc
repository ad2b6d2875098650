// Dialog contexts: the exact bytes of every writer, what the readers take from
// a context and what they leave, the flat menu split, and the display
// operations over a fake display.
#include "engine/ecr_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex.h"
#include "support/recording_log_writer.h"

namespace {

using pos_ecr::EcrDisplay;
using pos_ui::DialogBoxProp;
using pos_ui::InputProp;
using pos_ui::MenuProp;
using pos_ui::StatusProp;
using test_support::Hex;
using test_support::ToHex;
// Menu item lists that the writers read from and the readers append to.
typedef std::vector<MenuProp::MenuItem> Items;

// Timeout record that every writer emits when the prop keeps its preset: tag 1F52, length 8, value
// little-endian, so 0xAFC8 lands as C8 AF followed by six zero bytes.
const char kTimeout[] = "1F52 08 C8AF000000000000";  // 45000 ms

// Builds a context from spaced hex, so readers can be fed exact tag, length and value bytes,
// including lengths a writer would never produce.
TlvBuff Ctx(const char* hex) {
  const std::string b = Hex(hex);
  return TlvBuff(b.data(), b.size());
}

std::string Bytes(TlvBuffView const& v) {
  return std::string(reinterpret_cast<const char*>(v.getdata()), v.getlength());
}

// Joins hex fragments and passes them back through ToHex, so both sides of each comparison share
// one hex form however the literals are split or spaced.
std::string Expect(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* p : parts) out += Hex(p);
  return ToHex(out);
}

// "text|text2|id" for each item.
std::vector<std::string> Describe(Items const& items) {
  std::vector<std::string> out;
  for (const MenuProp::MenuItem& i : items)
    out.push_back(i.text + "|" + i.text2 + "|" + std::to_string(i.id));
  return out;
}

// Type, timeout and status are always written, but empty title and text are left out. The timeout
// goes out little-endian: 0x0102030405060708 becomes 0807060504030201.
TEST(EcrDisplayWriterTest, StatusLeavesOutEmptyTexts) {
  StatusProp empty("", "");
  TlvBuff ctx;
  EcrDisplay::MakeStatus(empty, ctx);
  EXPECT_EQ(Expect({"1F50 01 01", kTimeout, "1F58 01 00"}), ToHex(Bytes(ctx)));

  StatusProp full("T", "X");
  full.text2 = "Y";
  full.status = 0x105;  // low byte only
  full.timeout = 0x0102030405060708ULL;
  TlvBuff ctx2;
  EcrDisplay::MakeStatus(full, ctx2);
  EXPECT_EQ(Expect({"1F50 01 01 1F52 08 0807060504030201 1F58 01 05", "1F53 01 54 1F55 01 58",
                    "1F57 01 59"}),
            ToHex(Bytes(ctx2)));
}

// Writing into a filled buffer rewrites an existing 1F50 in place (07 becomes 01) and keeps
// unrelated tags where they were. New records are appended in the writer's usual order.
TEST(EcrDisplayWriterTest, StatusIntoAReplyKeepsTagPlaces) {
  TlvBuff reply = Ctx("1F01 01 05 1F50 01 07 1F03 04 00000000");
  EcrDisplay::MakeStatus(StatusProp("", "B"), reply);
  EXPECT_EQ(Expect({"1F01 01 05 1F50 01 01 1F03 04 00000000", kTimeout, "1F58 01 00 1F55 01 42"}),
            ToHex(Bytes(reply)));
}

// Unlike the status writer, an empty title is still written as 1F53 00. kYesNo is encoded as 01
// under 1F5D.
TEST(EcrDisplayWriterTest, DialogBoxAlwaysWritesBothTexts) {
  TlvBuff ctx;
  EcrDisplay::MakeDialogBox(DialogBoxProp(DialogBoxProp::Button::kYesNo, "", "B"), ctx);
  EXPECT_EQ(Expect({"1F50 01 02", kTimeout, "1F53 00 1F55 01 42 1F5D 01 01"}), ToHex(Bytes(ctx)));
}

TEST(EcrDisplayWriterTest, InputWithAndWithoutMask) {
  InputProp prop(InputProp::Type::kDefault, "Amt", "100", 64, 2);
  // The constructor cuts a maximum of 64 down to 32, which is the 20 under 1F62 below.
  EXPECT_EQ(32, prop.max_length);
  TlvBuff ctx;
  EcrDisplay::MakeInput(prop, ctx);
  // The two trailing one-byte records come from values this test never sets.
  const std::string plain =
      Expect({"1F50 01 03", kTimeout, "1F60 01 01 1F53 03 416D74 1F55 03 313030 1F61 01 02",
              "1F62 01 20 1F64 01 02 1F65 01 00"});
  EXPECT_EQ(plain, ToHex(Bytes(ctx)));

  prop.info = "info";  // never written
  prop.error = "err";
  prop.mask = "##";
  prop.mask_kind = 0x101;
  prop.mask_char = '*';
  // Mask records come only once a mask is set and follow everything else; mask_kind 0x101 keeps
  // just its low byte 01.
  TlvBuff masked;
  EcrDisplay::MakeInput(prop, masked);
  EXPECT_EQ(plain + Expect({"1F66 01 01 1F67 02 2323 1F68 01 2A"}), ToHex(Bytes(masked)));
}

// Selection 2 is always written as 1F5C 04 02000000, and an empty list adds nothing in either
// mode. The flat form joins texts with NUL under one 1F59, so "A","","B" becomes 41 00 00 42, yet
// a leading empty item vanishes. The structured form's outer 3F72 length 0x22 = 34 covers an
// 18-byte and a 16-byte 3F73 record. MenuItem("") writes empty texts and id FFFFFFFF (-1).
TEST(EcrDisplayWriterTest, Menus) {
  struct Case {
    const char* name;
    Items items;
    bool structured;
    const char* tail;  // after type, timeout, title "P" and selection 2
  };
  const Case cases[] = {
      {"no items", {}, false, ""},
      {"no items, structured", {}, true, ""},
      {"flat keeps inner empty items", {"A", "", "B"}, false, "1F59 04 41000042"},
      {"flat loses a leading empty item", {"", "B"}, false, "1F59 01 42"},
      {"structured",
       {MenuProp::MenuItem("A", "a", 7), MenuProp::MenuItem("")},
       true,
       "3F72 22 3F73 0F 1F59 01 41 1F5A 01 61 1F5B 04 07000000"
       "        3F73 0D 1F59 00 1F5A 00 1F5B 04 FFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuProp prop("P", &c.items);
    TlvBuff ctx;
    EcrDisplay::MakeMenu(prop, ctx, 2, c.structured);
    EXPECT_EQ(Expect({"1F50 01 04", kTimeout, "1F53 01 50 1F5C 04 02000000", c.tail}),
              ToHex(Bytes(ctx)));
  }
}

// A context without the relevant tags changes nothing. Title and text keep the caller's values,
// and status, timeout and the input limits keep the constructor presets.
TEST(EcrDisplayReaderTest, MissingTagsKeepTheCallersPresets) {
  const TlvBuff ctx = Ctx("1F50 01 01");
  StatusProp status("t", "x");
  EcrDisplay::MakeStatus(ctx, status);
  EXPECT_EQ("t", status.title);
  EXPECT_EQ("x", status.text);
  EXPECT_EQ("", status.text2);
  EXPECT_EQ(0u, status.status);
  EXPECT_EQ(45000u, status.timeout);

  InputProp input(InputProp::Type::kDefault, "", "", 32, 0);
  EcrDisplay::MakeInput(ctx, input);
  EXPECT_EQ(InputProp::Type::kDefault, input.data_type);
  EXPECT_EQ(32, input.max_length);
  EXPECT_EQ(0, input.min_length);
}

// A one-byte field whose record has another length falls back to the field's default rather than
// the caller's value: status 9 becomes 0, max_length 7 becomes 32 and an empty 1F60 gives data
// type 1. Only the status reader's bad length is checked for a log line, exactly one at FATAL.
TEST(EcrDisplayReaderTest, OneByteTagsOfAnotherLengthGiveTheirDefault) {
  test_support::ScopedLogCapture log;
  StatusProp status("", "");
  status.status = 9;
  EcrDisplay::MakeStatus(Ctx("1F58 02 0101"), status);
  EXPECT_EQ(0u, status.status);
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_EQ("FATAL", log.Lines()[0].label);

  DialogBoxProp box(DialogBoxProp::Button::kYesNo, "", "");
  EcrDisplay::MakeDialogBox(Ctx("1F5D 00"), box);
  EXPECT_EQ(DialogBoxProp::Button::kOk, box.button);

  InputProp input(InputProp::Type::kDefault, "", "", 32, 0);
  input.max_length = 7;
  EcrDisplay::MakeInput(Ctx("1F62 02 0101 1F60 00"), input);
  EXPECT_EQ(32, input.max_length);
  EXPECT_EQ(1, input.data_type);
}

// 1F55 fills text for status and dialog boxes but default_value for input. A status byte of FE
// reads as 0xFE, not a negative value.
TEST(EcrDisplayReaderTest, ReadsEveryField) {
  StatusProp status("", "");
  EcrDisplay::MakeStatus(Ctx("1F53 01 54 1F55 01 58 1F57 01 59 1F58 01 FE"), status);
  EXPECT_EQ("T", status.title);
  EXPECT_EQ("X", status.text);
  EXPECT_EQ("Y", status.text2);
  EXPECT_EQ(0xFEu, status.status);

  DialogBoxProp box(DialogBoxProp::Button::kOk, "", "");
  EcrDisplay::MakeDialogBox(Ctx("1F53 01 54 1F55 00 1F5D 01 01"), box);
  EXPECT_EQ("T", box.title);
  EXPECT_EQ("", box.text);
  EXPECT_EQ(DialogBoxProp::Button::kYesNo, box.button);

  // The reader does not cap the maximum; info and error are read, not written.
  InputProp input(InputProp::Type::kDefault, "", "", 32, 0);
  EcrDisplay::MakeInput(Ctx("1F53 01 54 1F55 02 3130 1F60 01 05 1F61 01 02 1F62 01 64"
                            "1F63 01 49 1F70 01 45"),
                        input);
  EXPECT_EQ("T", input.title);
  EXPECT_EQ("10", input.default_value);
  EXPECT_EQ(5, input.data_type);
  EXPECT_EQ(2, input.min_length);
  EXPECT_EQ(100, input.max_length);
  EXPECT_EQ("I", input.info);
  EXPECT_EQ("E", input.error);
}

// The reader appends and never clears, hence the pre-seeded "kept" item. Flat text is split on
// NUL: a trailing NUL adds no empty item, while a leading one does, unlike the writer. A 3F72 list
// takes precedence over 1F59. Inside it, foreign records are skipped, a missing id gives -1 and a
// two-byte id gives 0. An item that fails to parse still adds an empty -1 item, while a list that
// fails to parse adds none.
TEST(EcrDisplayReaderTest, MenuItems) {
  struct Case {
    const char* name;
    const char* ctx;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"no items", "1F53 01 50", {}},
      {"flat", "1F59 04 41004200", {"A||-1", "B||-1"}},
      {"flat, leading NUL", "1F59 02 0041", {"||-1", "A||-1"}},
      {"flat, inner empty item", "1F59 04 41000042", {"A||-1", "||-1", "B||-1"}},
      {"flat, empty", "1F59 00", {}},
      {"structured wins over flat",
       "1F59 01 5A 3F72 12 3F73 0F 1F59 01 41 1F5A 01 61 1F5B 04 07000000",
       {"A|a|7"}},
      {"structured: other elements skipped, id missing or short",
       "3F72 16 1F59 01 5A 3F73 04 1F59 01 41 3F73 08 1F59 00 1F5B 02 0100",
       {"A||-1", "||0"}},
      {"structured: an item that does not parse", "3F72 04 3F73 01 1F", {"||-1"}},
      {"structured: a list that does not parse", "3F72 02 3F73 1F59 01 5A", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Items items(1, MenuProp::MenuItem("kept"));
    MenuProp prop("", &items);
    EcrDisplay::MakeMenu(Ctx(c.ctx), prop, items);
    std::vector<std::string> expected(1, "kept||-1");
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(expected, Describe(items));
  }
}

// The structured form carries what the flat one cannot: empty texts, negative ids and a NUL inside
// a text all come back unchanged.
TEST(EcrDisplayReaderTest, StructuredMenuRoundTripIsExact) {
  const Items written = {MenuProp::MenuItem("", "x", 3), MenuProp::MenuItem("B", "", -5),
                         MenuProp::MenuItem(std::string("C\0D", 3), 0)};
  TlvBuff ctx;
  EcrDisplay::MakeMenu(MenuProp("Pick", &written), ctx, 0, true);
  Items read;
  MenuProp prop("", &read);
  EcrDisplay::MakeMenu(ctx, prop, read);
  EXPECT_EQ("Pick", prop.title);
  EXPECT_EQ(Describe(written), Describe(read));
}

// A MenuProp given no list gets its own empty one. The input maximum is capped at 32, so 31 stays
// and 255 becomes 32.
TEST(WidgetTest, Presets) {
  const MenuProp menu("", nullptr);
  ASSERT_NE(nullptr, menu.items);
  EXPECT_TRUE(menu.items->empty());
  EXPECT_EQ(32, InputProp(InputProp::Type::kDefault, "", "", 32, 0).max_length);
  EXPECT_EQ(31, InputProp(InputProp::Type::kDefault, "", "", 31, 0).max_length);
  const InputProp input(InputProp::Type::kDefault, "", "", 255, 0);
  EXPECT_EQ(32, input.max_length);
  EXPECT_EQ(2, input.option1);
  EXPECT_EQ(0, input.option3);
}

// A display that records the records it was given and answers as scripted.
class FakeUI : public pos_ui::UI {
 public:
  int result = 0;
  std::string entered;
  std::string seen;
  // Stays -1 until ShowMenu runs, so the test can see that a call happened.
  int menu_flags = -1;

  int ShowStatus(StatusProp& p) override {
    seen = p.title + "/" + p.text;
    return 5;
  }
  int ShowMenu(MenuProp& p, int flags) override {
    menu_flags = flags;
    seen = p.title;
    for (const MenuProp::MenuItem& i : *p.items) seen += "/" + i.text;
    return result;
  }
  int ShowInput(InputProp& p, std::string* text) override {
    seen = p.title + "/" + p.default_value + "/" + std::to_string(p.max_length);
    *text = entered;
    return result;
  }
  int ShowDialogBox(DialogBoxProp& p) override {
    seen = p.title + "/" + std::to_string(p.button);
    return result;
  }
};

// The dialog and menu replies hold only the display's result as a four-byte little-endian 1F03
// record. The reply is cleared between calls because writers add to whatever is already there.
TEST(EcrDisplayTest, ShowsThroughTheDisplay) {
  FakeUI ui;
  EcrDisplay display(&ui);

  // Returns 0 although the fake display answered 5, so the status path does not forward the
  // display's result.
  EXPECT_EQ(0, display.ShowStatus(Ctx("1F53 01 54 1F55 01 58")));
  EXPECT_EQ("T/X", ui.seen);

  TlvBuff reply;
  ui.result = 3;
  EXPECT_EQ(3, display.ShowDialogBox(Ctx("1F53 01 54 1F5D 01 01"), reply));
  EXPECT_EQ("T/1", ui.seen);
  EXPECT_EQ(ToHex(Hex("1F03 04 03000000")), ToHex(Bytes(reply)));

  reply.clear();
  ui.result = 0;
  EXPECT_EQ(0, display.ShowMenu(Ctx("1F53 01 50 1F59 03 410042"), reply));
  EXPECT_EQ("P/A/B", ui.seen);
  // A flat request reaches the display with flags 0.
  EXPECT_EQ(0, ui.menu_flags);
  EXPECT_EQ(ToHex(Hex("1F03 04 00000000")), ToHex(Bytes(reply)));
}

// The entered text (1F69, empty here) goes ahead of the result only when the display returns 0.
// With -1 the reply carries only FFFFFFFF, even though text was entered.
TEST(EcrDisplayTest, InputTextOnlyWhenAccepted) {
  FakeUI ui;
  EcrDisplay display(&ui);
  const TlvBuff request = Ctx("1F53 01 54 1F55 01 31");

  TlvBuff reply;
  EXPECT_EQ(0, display.ShowInput(request, reply));  // accepted empty text
  // A request without a maximum reaches the display with the preset 32.
  EXPECT_EQ("T/1/32", ui.seen);
  EXPECT_EQ(ToHex(Hex("1F69 00 1F03 04 00000000")), ToHex(Bytes(reply)));

  reply.clear();
  ui.result = -1;
  ui.entered = "12";
  EXPECT_EQ(-1, display.ShowInput(request, reply));
  EXPECT_EQ(ToHex(Hex("1F03 04 FFFFFFFF")), ToHex(Bytes(reply)));
}

// Without a display, every Show call returns -1 and the reply is left untouched.
TEST(EcrDisplayTest, NoDisplayGivesMinusOneAndLeavesTheReply) {
  EcrDisplay display(nullptr);
  const TlvBuff request = Ctx("1F53 01 54");
  TlvBuff reply;
  EXPECT_EQ(-1, display.ShowStatus(request));
  EXPECT_EQ(-1, display.ShowDialogBox(request, reply));
  EXPECT_EQ(-1, display.ShowInput(request, reply));
  EXPECT_EQ(-1, display.ShowMenu(request, reply));
  EXPECT_TRUE(reply.empty());
}

}  // namespace
