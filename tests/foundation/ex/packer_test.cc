/*
 * Exercises ex::Packer, which holds one JSON value parsed from text or built with Set, and its
 * element type PackerValue. The tests check compact and indented text output, what a failed parse
 * leaves behind, type codes and conversions, member order, and how copies behave. The type codes
 * used are 1 for null, 2 for string, 3 for number, 4 for object, 5 for array and 6 for boolean.
 */
#include "foundation/ex/packer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

typedef ex::Packer::PackerValue Value;

// Expected texts are written out by hand from the serialised form's rules.
TEST(PackerTest, SerialisesCompactAndPretty) {
  // pretty is null when only the compact form is checked.
  struct Case {
    const char* input;
    const char* compact;
    const char* pretty;
  };
  // The indented form puts four spaces per level and each member or element on its own line, with
  // a space after each colon. Empty containers stay as "{}" and "[]".
  const Case cases[] = {
      {R"({"file": "a.bin", "repeat": 3})", R"({"file":"a.bin","repeat":3})",
       "{\n    \"file\": \"a.bin\",\n    \"repeat\": 3\n}"},
      {R"({"a": {"b": [1, 2]}, "c": true, "d": false, "e": null})",
       R"({"a":{"b":[1,2]},"c":true,"d":false,"e":null})",
       "{\n    \"a\": {\n        \"b\": [\n            1,\n            2\n        ]\n    },\n"
       "    \"c\": true,\n    \"d\": false,\n    \"e\": null\n}"},
      // Slash, quote, backslash, the named escapes and \u00xx in lower case.
      {R"({"s": "a/b\"\\\b\t\n\f\r\u0001\u001F\u007f"})",
       "{\"s\":\"a\\/b\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\"}",
       "{\n    \"s\": \"a\\/b\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\"\n}"},
      // Non-ASCII text stays as its UTF-8 bytes; keys are escaped the same.
      {"{\"k/\\u00e9\": \"\xc3\xa9\"}", "{\"k\\/\xc3\xa9\":\"\xc3\xa9\"}",
       "{\n    \"k\\/\xc3\xa9\": \"\xc3\xa9\"\n}"},
      // Numbers as "%1.17g" prints them.
      {"[1, 1.0, 0.1, 2.9, -2.5, 1e20, 1E-5, -0, 123456789012, 1e300]",
       "[1,1,0.10000000000000001,2.8999999999999999,-2.5,1e+20,1.0000000000000001e-05,-0,"
       "123456789012,1.0000000000000001e+300]",
       nullptr},
      {"\"x/y\"", "\"x\\/y\"", "\"x\\/y\""},
      {"-7.25", "-7.25", "-7.25"},
      {"{}", "{}", "{}"},
      {"[]", "[]", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ex::Packer packer;
    // ParseJson returns 0 on success, and every case here must parse.
    ASSERT_EQ(0, packer.ParseJson(c.input));
    EXPECT_EQ(c.compact, packer.MakeJson(false));
    if (c.pretty != nullptr) {
      EXPECT_EQ(c.pretty, packer.MakeJson(true));
    }
  }
}

TEST(PackerTest, TextThatDoesNotParseLeavesAnEmptyObject) {
  for (const char* text :
       {"", "not json", "{\"a\":1", "{\"a\":1} x", "{'a':1}", "[1e400]", "{\"a\":\"\xff\"}"}) {
    SCOPED_TRACE(text);
    ex::Packer packer(R"({"old":1})");
    // A failed parse returns -1 and replaces the old contents with an empty object instead of
    // keeping {"old":1}. The constructor does the same. Trailing text, single quotes, a missing
    // brace and a number out of range all fail.
    EXPECT_EQ(-1, packer.ParseJson(text));
    EXPECT_EQ("{}", packer.MakeJson(false));
    EXPECT_EQ("{}", ex::Packer(text).MakeJson(false));
  }
  // A null pointer also gives an empty object.
  EXPECT_EQ("{}", ex::Packer(static_cast<const char*>(nullptr)).MakeJson(false));
}

TEST(PackerTest, TypeCodesAndConversions) {
  struct Case {
    const char* json;
    int type;
    int as_int;
    long long as_long_long;
    bool as_bool;
    const char* as_text;
  };
  // int and long long truncate toward zero: 2.9 gives 2 and -2.9 gives -2. Beyond its range, int
  // gives INT_MIN even for positive numbers such as 2147483648, and long long gives LLONG_MIN.
  // bool is true only for JSON true, and text is non-empty only for strings.
  const Case cases[] = {
      {"null", 1, 0, 0, false, ""},
      {"\"12\"", 2, 0, 0, false, "12"},
      {"2.9", 3, 2, 2, false, ""},
      {"-2.9", 3, -2, -2, false, ""},
      {"1", 3, 1, 1, false, ""},
      {"{\"a\":1}", 4, 0, 0, false, ""},
      {"[1]", 5, 0, 0, false, ""},
      {"true", 6, 0, 0, true, ""},
      {"false", 6, 0, 0, false, ""},
      // Limits of int and long long, and numbers beyond them.
      {"2147483647.9", 3, INT_MAX, 2147483647, false, ""},
      {"-2147483648.9", 3, INT_MIN, -2147483648LL, false, ""},
      {"2147483648", 3, INT_MIN, 2147483648LL, false, ""},
      {"-2147483649", 3, INT_MIN, -2147483649LL, false, ""},
      {"1e10", 3, INT_MIN, 10000000000LL, false, ""},
      {"9.2e18", 3, INT_MIN, 9200000000000000000LL, false, ""},
      {"-9223372036854775808", 3, INT_MIN, LLONG_MIN, false, ""},
      {"9223372036854775808", 3, INT_MIN, LLONG_MIN, false, ""},
      {"-1e300", 3, INT_MIN, LLONG_MIN, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ex::Packer packer;
    // Each value is wrapped under key "v" and read back with a null default.
    ASSERT_EQ(0, packer.ParseJson(std::string("{\"v\":") + c.json + "}"));
    const Value v = packer.Get("v", Value());
    EXPECT_EQ(c.type, v.GetType());
    EXPECT_EQ(c.as_int, static_cast<int>(v));
    EXPECT_EQ(c.as_long_long, static_cast<long long>(v));
    EXPECT_EQ(c.as_bool, static_cast<bool>(v));
    EXPECT_STREQ(c.as_text, static_cast<const char*>(v));
    EXPECT_EQ(c.as_text, v.as_string());
  }
}

TEST(PackerTest, ValuesMadeFromCppTypes) {
  EXPECT_EQ(1, Value().GetType());
  EXPECT_EQ(2, Value("a").GetType());
  // The embedded NUL ends the stored text, so only "a" is kept.
  EXPECT_EQ("a", Value(std::string("a\0b", 3)).as_string());
  EXPECT_EQ(3, Value(-5).GetType());
  EXPECT_EQ(-5, static_cast<int>(Value(-5)));
  EXPECT_TRUE(static_cast<bool>(Value(true)));
  EXPECT_EQ(6, Value(false).GetType());
  // Strings that cannot be made are JSON null.
  EXPECT_EQ(1, Value(static_cast<const char*>(nullptr)).GetType());
  EXPECT_EQ(1, Value("bad \xc3 byte").GetType());
  EXPECT_EQ(1, Value(std::string("\xff")).GetType());
  // An empty vector is null; elements are copied in order.
  EXPECT_EQ(1, Value(std::vector<Value>()).GetType());
  const Value array(std::vector<Value>{Value(1), Value("x"), Value()});
  ASSERT_EQ(5, array.GetType());
  const std::vector<Value> elements = array.as_array();
  ASSERT_EQ(3u, elements.size());
  EXPECT_EQ(1, static_cast<int>(elements[0]));
  EXPECT_EQ("x", elements[1].as_string());
  EXPECT_EQ(1, elements[2].GetType());
  // as_array on something that is not an array gives an empty vector.
  EXPECT_TRUE(Value(1).as_array().empty());
  // A null library pointer copies to null.
  void* none = nullptr;
  EXPECT_EQ(1, Value(none).GetType());
}

TEST(PackerTest, MembersKeepTheirOrder) {
  ex::Packer packer;
  EXPECT_TRUE(packer.Empty());
  packer.Set("file", "a.bin");
  packer.Set("repeat", 3);
  packer.Set("a.b", true);
  // Setting a key that already exists keeps its position. New keys are appended.
  packer.Set("file", "b.bin");  // replaced in its place
  EXPECT_EQ(R"({"file":"b.bin","repeat":3,"a.b":true})", packer.MakeJson(false));
  EXPECT_FALSE(packer.Empty());

  std::vector<std::string> keys{"kept"};
  // GetKeys appends to the vector and returns how many keys it added, here 3 while the vector ends
  // with 4.
  EXPECT_EQ(3u, packer.GetKeys(keys));
  EXPECT_EQ((std::vector<std::string>{"kept", "file", "repeat", "a.b"}), keys);

  EXPECT_EQ("b.bin", packer.Get("file", "").as_string());
  EXPECT_EQ(7, static_cast<int>(packer.Get("missing", 7)));
  // "a.b" is one literal key, so "a" is not found and the default comes back.
  EXPECT_EQ(0, static_cast<int>(packer.Get("a", 0)));  // a dot is no path

  // Set with an empty vector returns 0 and stores [], unlike Value built from an empty vector.
  EXPECT_EQ(0, packer.Set("list", std::vector<Value>()));
  EXPECT_EQ(0, packer.Set("pair", std::vector<Value>{Value(1), Value(2)}));
  EXPECT_EQ(R"({"file":"b.bin","repeat":3,"a.b":true,"list":[],"pair":[1,2]})",
            packer.MakeJson(false));

  EXPECT_EQ(0, packer.Clear());
  EXPECT_TRUE(packer.Empty());
  EXPECT_EQ("{}", packer.MakeJson(false));
}

TEST(PackerTest, MemberOperationsOnAValueThatIsNoObject) {
  for (const char* text : {"[1,2]", "42", "\"s\"", "null"}) {
    SCOPED_TRACE(text);
    ex::Packer packer;
    ASSERT_EQ(0, packer.ParseJson(text));
    // On a value that is not an object: Get returns the default, plain Set changes nothing, Set
    // with a vector and Clear return -1, Empty is true, GetKeys adds nothing, and the text comes
    // back unchanged.
    EXPECT_EQ(9, static_cast<int>(packer.Get("a", 9)));
    packer.Set("a", 1);
    EXPECT_EQ(-1, packer.Set("b", std::vector<Value>{Value(1)}));
    EXPECT_EQ(-1, packer.Clear());
    EXPECT_TRUE(packer.Empty());
    std::vector<std::string> keys{"x"};
    EXPECT_EQ(0u, packer.GetKeys(keys));
    EXPECT_EQ(1u, keys.size());
    EXPECT_EQ(text, packer.MakeJson(false));
  }
}

TEST(PackerTest, CopiesAreDeep) {
  ex::Packer original(R"({"a":{"b":1}})");
  ex::Packer copy(original);
  // Changing the copy leaves the original's nested object as it was.
  copy.Set("a", 2);
  EXPECT_EQ(R"({"a":{"b":1}})", original.MakeJson(false));
  copy = original;
  // Assigning a packer to itself must keep its contents.
  copy = copy;
  EXPECT_EQ(R"({"a":{"b":1}})", copy.MakeJson(false));

  // A value taken out is a copy, and so is one stored.
  Value inner = original.Get("a", Value());
  ex::Packer from_value(inner);
  // A Packer built from a Value copies it, so adding "c" does not reach inner.
  from_value.Set("c", 3);
  EXPECT_EQ(R"({"b":1,"c":3})", from_value.MakeJson(false));
  EXPECT_EQ(R"({"b":1})", ex::Packer(inner).MakeJson(false));
  // Self-assignment of a Value must keep it an object.
  inner = inner;
  EXPECT_EQ(4, inner.GetType());

  // Packer to value goes through the pretty text and back.
  const Value whole(original);
  EXPECT_EQ(4, whole.GetType());
  EXPECT_EQ(R"({"a":{"b":1}})", static_cast<ex::Packer>(whole).MakeJson(false));
  // A packer may hold any value.
  EXPECT_EQ("3", ex::Packer(Value(3)).MakeJson(false));
}

}  // namespace
