// The JSON reader on its own: the value model, strings and escapes, what strict
// RFC 8259 refuses, duplicate keys, and nesting that cannot exhaust a small stack.
#include <pthread.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json_reader.h"
#include "platform/utf8.h"

namespace {

using platform::json::Document;
using platform::json::Kind;
using platform::json::Value;

// Each accessor answers for its own range. 9223372036854775808 is one past INT64_MAX, so asUInt64
// holds it and asInt64 is empty, while -1 is the reverse. "-0" still counts as integral and reads
// as zero through both.
TEST(JsonReader, IntegralNumbersAreExact) {
  struct Case {
    const char* literal;
    // An empty optional here means the accessor has to come back empty too, not with a clamped or
    // wrapped number.
    std::optional<std::uint64_t> asUnsigned;
    std::optional<std::int64_t> asSigned;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"-0", 0, 0},
      {"42", 42, 42},
      {"-1", std::nullopt, -1},
      {"9007199254740993", 9007199254740993ULL, 9007199254740993LL},  // no double holds it
      {"9223372036854775807", 9223372036854775807ULL, INT64_MAX},
      {"9223372036854775808", 9223372036854775808ULL, std::nullopt},
      {"18446744073709551615", UINT64_MAX, std::nullopt},
      {"-9223372036854775808", std::nullopt, INT64_MIN},
  };
  for (const Case& c : cases) {
    Document doc(c.literal);
    Value v = doc.root();
    ASSERT_TRUE(doc.valid()) << c.literal;
    EXPECT_EQ(v.kind(), Kind::number) << c.literal;
    EXPECT_TRUE(v.isIntegral()) << c.literal;
    EXPECT_EQ(v.asUInt64(), c.asUnsigned) << c.literal;
    EXPECT_EQ(v.asInt64(), c.asSigned) << c.literal;
  }
  // 9007199254740993 is 2^53 + 1, halfway between the doubles 2^53 and 2^53 + 2. The tie goes to
  // the even significand, so asDouble gives 9007199254740992 although the integer accessors keep
  // the last digit.
  EXPECT_EQ(Document("9007199254740993").root().asDouble(), 9007199254740992.0);
}

// asInteger<T> yields a value when the literal is integral and fits T, and is empty otherwise.
// 4294967296 is one past UINT32_MAX, so the 64-bit request alone succeeds. "1.0" is refused for
// its spelling, although its value is whole, and the string "1" is not converted.
TEST(JsonReader, AsIntegerKeepsToTheRangeOfItsType) {
  struct Case {
    const char* literal;
    std::optional<std::uint32_t> asUnsigned32;
    std::optional<std::int32_t> asSigned32;
    std::optional<std::uint64_t> asUnsigned64;
  };
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"2147483647", 2147483647u, INT32_MAX, 2147483647u},
      {"2147483648", 2147483648u, std::nullopt, 2147483648u},
      {"-2147483648", std::nullopt, INT32_MIN, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt, std::nullopt},
      {"4294967295", UINT32_MAX, std::nullopt, UINT32_MAX},
      {"4294967296", std::nullopt, std::nullopt, 4294967296u},
      {"18446744073709551615", std::nullopt, std::nullopt, UINT64_MAX},
      {"1.0", std::nullopt, std::nullopt, std::nullopt},
      {"\"1\"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Document doc(c.literal);
    ASSERT_TRUE(doc.valid()) << c.literal;
    EXPECT_EQ(doc.root().asInteger<std::uint32_t>(), c.asUnsigned32) << c.literal;
    EXPECT_EQ(doc.root().asInteger<std::int32_t>(), c.asSigned32) << c.literal;
    EXPECT_EQ(doc.root().asInteger<std::uint64_t>(), c.asUnsigned64) << c.literal;
  }
}

// An integer literal outside the 64-bit ranges is handled as floating too: 18446744073709551616 is
// 2^64, one past UINT64_MAX, so isIntegral is false and asDouble carries the value. A number too
// large for a double leaves the document valid and reads as infinity.
TEST(JsonReader, FloatingNumbersAreCorrectlyRounded) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* literal;
    double value;
  };
  const Case cases[] = {
      {"1.0", 1.0},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"-2.5e-3", -0.0025},
      {"0.1", 0.1},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775808.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"2.2250738585072011e-308", std::bit_cast<double>(0x000FFFFFFFFFFFFFULL)},
      {"4.9e-324", std::bit_cast<double>(std::uint64_t{1})},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      // 1 + 2^-53 exactly: halfway, ties to even; one digit more: rounds up.
      {"1.00000000000000011102230246251565404236316680908203125", 1.0},
      {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
      // Beyond a double: infinite; below its smallest subnormal: a signed zero.
      {"1e400", inf},
      {"-1e400", -inf},
      {"1.7976931348623159e308", inf},
      {"123e999999999999999999", inf},
      {"0.00000000001e-330", 0.0},
      {"-1e-400", -0.0},
      {"0e999999999", 0.0},
  };
  for (const Case& c : cases) {
    Document doc(c.literal);
    Value v = doc.root();
    ASSERT_TRUE(doc.valid()) << c.literal;
    EXPECT_EQ(v.kind(), Kind::number) << c.literal;
    EXPECT_FALSE(v.isIntegral()) << c.literal;
    EXPECT_FALSE(v.asUInt64()) << c.literal;
    EXPECT_FALSE(v.asInt64()) << c.literal;
    ASSERT_TRUE(v.asDouble()) << c.literal;
    // Bit patterns are compared because == treats 0.0 and -0.0 as equal, which would hide a lost
    // sign in the "-1e-400" case.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*v.asDouble()), std::bit_cast<std::uint64_t>(c.value))
        << c.literal << " read as " << *v.asDouble();
  }
}

TEST(JsonReader, DoublesMatchFromChars) {
  // Literals around the limits of the exact shortcut (19 digits, 2^53, 10^22) and
  // beyond them, each read as std::from_chars reads it.
  std::mt19937_64 random(20260101);
  std::string literal;
  // Appends `count` random digits, leading zeros included, so callers must have written whatever
  // has to come before them.
  auto digits = [&](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) literal += static_cast<char>('0' + random() % 10);
  };
  // The generator has a fixed seed and the standard fixes its sequence, so a failing literal turns
  // up again on the next run.
  for (int i = 0; i < 100000; ++i) {
    literal.clear();
    if (random() % 4 == 0) literal += '-';
    // The first digit is 1 to 9 because a leading zero followed by more digits is not valid JSON.
    // With up to 11 further digits here and up to 14 in the fraction, a literal has between 1 and
    // 26 significant digits, on both sides of the 19-digit limit.
    literal += static_cast<char>('1' + random() % 9);
    digits(random() % 12);
    bool fraction = random() % 2 != 0;
    if (fraction) {
      literal += '.';
      digits(1 + random() % 14);
    }
    if (random() % 2) {
      literal += random() % 2 ? "e-" : "e";
      // The exponent runs from 0 to 39 with either sign, so powers of ten on both sides of 10^22
      // occur.
      literal += std::to_string(random() % 40);
    } else if (!fraction) {
      // Without a fraction or an exponent the literal would be read as an integer; the added ".0"
      // keeps it on the floating path.
      literal += ".0";
    }
    // from_chars leaves its output alone when the result is out of range. That can't happen here:
    // magnitudes stay below about 10^51 and at or above 10^-39, well inside a double.
    double expected = 0;
    std::from_chars(literal.data(), literal.data() + literal.size(), expected);
    Document doc(literal);
    ASSERT_TRUE(doc.root().asDouble()) << literal;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*doc.root().asDouble()),
              std::bit_cast<std::uint64_t>(expected))
        << literal;
  }
}

TEST(JsonReader, KindsStayApart) {
  Document doc(R"({"t":true,"f":false,"n":null,"zero":0,"one":1,"s":"1","a":[],"o":{}})");
  Value root = doc.root();
  ASSERT_TRUE(root.isObject());
  EXPECT_EQ(root.find("t").asBoolean(), true);
  EXPECT_EQ(root.find("f").asBoolean(), false);
  // Booleans must not pass as the numbers 1 and 0, and the loop over "zero" and "one" checks the
  // opposite direction.
  for (const char* key : {"t", "f"}) {
    EXPECT_FALSE(root.find(key).isNumber()) << key;
    EXPECT_FALSE(root.find(key).asDouble()) << key;
  }
  for (const char* key : {"zero", "one"}) EXPECT_FALSE(root.find(key).asBoolean()) << key;
  Value null = root.find("n");
  // A null member is present, with a kind of its own, which is what separates it from a key that
  // isn't there. It still gives nothing through the typed accessors and doesn't equal the empty
  // string.
  EXPECT_TRUE(null.present());
  EXPECT_EQ(null.kind(), Kind::null);
  EXPECT_FALSE(null.asBoolean() || null.asDouble() || null.asString() || null.equals(""));
  EXPECT_FALSE(root.find("s").asUInt64());
  EXPECT_EQ(root.find("a").kind(), Kind::array);
  EXPECT_EQ(root.find("o").kind(), Kind::object);

  Value missing = root.find("missing");
  EXPECT_FALSE(missing.present());
  EXPECT_EQ(missing.kind(), Kind::absent);
  EXPECT_FALSE(root.find("T").present());  // keys are case-sensitive
  // find on a number, or on an absent value, gives an absent value again, so lookups can be
  // chained without checking each step.
  EXPECT_FALSE(root.find("one").find("x").present());
  EXPECT_FALSE(missing.find("x").present());
  // An invalid document has an absent root, so a caller who skips valid() reads nothing rather
  // than half a tree.
  EXPECT_FALSE(Document("{").root().present());
}

TEST(JsonReader, StringsDecodeTheirEscapes) {
  struct Case {
    const char* literal;
    // A std::string rather than a C string, because one decoded value contains a NUL byte and its
    // length has to survive.
    std::string decoded;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u00E9\u20AC")", "A\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
      {R"("\uD83D\uDE00 \udbff\udfff")", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F"},
      {R"("long enough to be read eight bytes at a time, then \n the rest")",
       "long enough to be read eight bytes at a time, then \n the rest"},
  };
  for (const Case& c : cases) {
    Document doc(c.literal);
    ASSERT_TRUE(doc.valid()) << c.literal;
    EXPECT_EQ(doc.root().asString(), c.decoded) << c.literal;
    // equals has to agree with asString on the decoded text, not on the literal's spelling.
    EXPECT_TRUE(doc.root().equals(c.decoded)) << c.literal;
    EXPECT_EQ(doc.root().isEmptyString(), c.decoded.empty()) << c.literal;
  }
  // The literal decodes to "ab". The near misses are a proper prefix, a longer string and a
  // difference in the last byte alone, so a comparison that stops early at either end would be
  // caught.
  Document escaped(R"("a\u0062")");
  EXPECT_TRUE(escaped.root().equals("ab"));
  EXPECT_FALSE(escaped.root().equals("a"));
  EXPECT_FALSE(escaped.root().equals("abc"));
  EXPECT_FALSE(escaped.root().equals("aB"));
}

TEST(JsonReader, RefusesWhatStrictJsonRefuses) {
  // clang-format off
  const std::string refused[] = {
      "", " ", "{", "}", "[1,]", R"({"a":1,})", "[1 2]", R"({"a" 1})", "{1:2}", R"({'a':1})",
      "[01]", "[1.]", "[.1]", "[+1]", "[-]", "[1e]", "[1e+]", "[0x1]", "[NaN]", "[Infinity]",
      "[-Infinity]", "[tru]", "[nulll]", "[True]", R"(["a"]])", "[][]", "{}{}", "[1]x",
      "\xEF\xBB\xBF{}", "[\f]", "[\v]", std::string("[1]\0", 4), "/*c*/[]", "[1]//c", "[\"a\"\"b\"]",
      // Strings: raw control characters, bad escapes, lone surrogates, bad UTF-8.
      "[\"a\x01\"]", "[\"\t\"]", "[\"\n\"]", R"(["\x41"])", R"(["\u12G4"])", R"(["\u12"])",
      R"(["\"])", R"(["\'"])", R"(["\uD800"])", R"(["\uDC00"])", R"(["\uD800\u0041"])",
      R"(["\uD800\uD800"])", R"(["\uDE00\uD83D"])", R"(["\uD800x"])", R"({"\uDFFF":1})",
      "[\"\xC0\x80\"]", "[\"\xC3\x28\"]", "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]",
      "[\"\xE2\x82\"]", "[\"\x80\"]", "[\"\xFF\"]", "{\"\xC3\":1}", "[\"unterminated",
  };
  // clang-format on
  for (const std::string& text : refused) {
    // Passing a std::string keeps the length, which matters for "[1]" followed by a NUL: the
    // fourth byte must count as trailing garbage and not as the end of the text.
    Document doc(text);
    EXPECT_FALSE(doc.valid()) << text;
    // This holds even where a complete value was read before the error, as in "[1]x".
    EXPECT_FALSE(doc.root().present()) << text;
  }
  // The accepted texts guard against a reader that refuses too much. Any kind of value may stand
  // at the top level, and space, tab, carriage return and line feed are whitespace, unlike the
  // form feed and vertical tab refused above.
  for (const char* text : {"[]", "{}", " \t\r\n[ ]\n", "1", "\"s\"", "true", "null", "-0.0e-0"}) {
    EXPECT_TRUE(Document(text).valid()) << text;
  }
}

// The reader's strings and platform::isValidUTF8 (what the writer and the plug-in's
// paths are checked with) agree on every byte sequence, alone and before or after a
// run of ASCII long enough for the passes that take eight bytes at a time.
TEST(JsonReader, StringsAreUTF8AsIsValidUTF8Defines) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xEE\x80\x80", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\x80", false},  // overlong
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xED\xA0\x80", false},  // a surrogate
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},  // above U+10FFFF
      {"\x80", false},
      {"\xBF", false},  // a continuation alone
      {"\xC3\x28", false},
      {"\xE2\x82", false},  // cut short
      {"\xF0\x90\x80", false},
      {"\xE2\x28\xA1", false},
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    // The run is 19 bytes long, so in `plain + c.bytes` the sequence starts three bytes past a
    // multiple of eight.
    const std::string plain = "sixteen ascii bytes";
    // The position changes what a truncated sequence runs into: at the end it meets the end of the
    // input, or the closing quote in the document, and before the run it meets an ASCII letter.
    // All of these must be refused.
    for (const std::string& bytes : {std::string(c.bytes), c.bytes + plain, plain + c.bytes}) {
      EXPECT_EQ(platform::isValidUTF8(bytes), c.valid) << bytes;
      // No test sequence contains a quote, a backslash or a raw control character, so once it is
      // wrapped in quotes, UTF-8 validity alone decides whether the document is accepted.
      EXPECT_EQ(Document("\"" + bytes + "\"").valid(), c.valid) << bytes;
    }
  }
}

TEST(JsonReader, LaterDuplicateKeyCounts) {
  Document doc(R"({"a":1,"b":2,"a":3,"\u0061":4,"b":5})");
  Value root = doc.root();
  EXPECT_EQ(root.find("a").asUInt64(), 4u);
  EXPECT_EQ(root.find("b").asUInt64(), 5u);
  EXPECT_EQ(root.size(), 5u);

  const std::string_view keys[] = {"b", "a", "c"};
  // Results line up with `keys` by index, not with the order of the members: found[0] belongs to
  // "b". A key without a member leaves an absent value in its slot.
  Value found[3];
  root.findAll(keys, found);
  EXPECT_EQ(found[0].asUInt64(), 5u);
  EXPECT_EQ(found[1].asUInt64(), 4u);
  EXPECT_FALSE(found[2].present());

  // Every member stays visible, in text order, keys decoded.
  std::vector<std::pair<std::string, std::uint64_t>> members;
  for (auto member : root.members()) {
    // The optionals are dereferenced unchecked, which holds because each member of this text has a
    // string key and an unsigned value.
    members.emplace_back(*member.key.asString(), *member.value.asUInt64());
  }
  EXPECT_EQ(members, (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 1},
                                                                         {"b", 2},
                                                                         {"a", 3},
                                                                         {"a", 4},
                                                                         {"b", 5}}));
}

// findAll against find, the plain lookup, for key sets whose keys differ from the
// members' keys only in their first, middle or last bytes or their length, come in
// or out of order, are duplicated on either side, or are escaped. Every member holds
// its own number, so the value found tells which member it was.
TEST(JsonReader, FindAllAgreesWithFind) {
  // clang-format off
  static constexpr std::string_view near[] = {
      "", "a", "b", "ab", "ba", "abc", "abd", "sequence", "sequencf", "Sequence",
      "sequence2", "schema", "schemb", "presentationGeneration", "presentatiXnGeneration",
      "presentationGenerationX", "0123456789abcdef", "0123456789abcdeF", "0123456789abcdefg",
      "yaw", "pitch", "roll"};
  // clang-format on
  static constexpr platform::json::KeySet nearKeys(near);
  // Keys asked for twice, and many more keys than slots can keep apart.
  const std::string_view twice[] = {"a", "sequence", "a", "roll", "sequence"};
  std::vector<std::string> manyNames;
  // 7919 and 1000 share no factor, so the 64 names are distinct but out of order: key0, key919,
  // key838, key757 and so on. The last object below uses some of them, along with near misses such
  // as key7919.
  for (int i = 0; i < 64; ++i) manyNames.push_back("key" + std::to_string(i * 7919 % 1000));
  // The views point into the strings of manyNames, which must not change or go away while `many`
  // is in use.
  std::vector<std::string_view> many(manyNames.begin(), manyNames.end());

  const std::vector<std::vector<std::string>> objects = {
      {"sequence", "schema", "pitch", "yaw", "roll"},
      {"roll", "yaw", "presentationGeneration", "sequence", "a"},
      {"sequencf", "Sequence", "sequence2", "schemb", "presentatiXnGeneration", "abd", "ba"},
      {"a", "a", "sequence", "yaw", "sequence", "a", ""},
      {"0123456789abcdefg", "0123456789abcdeF", "0123456789abcdef", "presentationGenerationX"},
      {"se\u0071uence", "\u0061", "sequence", "y\u0061w", "\u0073chema"},
      {"key0", "key7919", "key919", "key838", "key757", "keyx", "key919", "key0"},
  };
  // The counter is not reset between objects, so a number identifies one member across the whole
  // test.
  std::uint64_t number = 0;
  for (const auto& keysOfObject : objects) {
    std::string text = "{";
    for (const std::string& key : keysOfObject) {
      // The text is just the opening brace before the first member, so a length above 1 means a
      // comma is due.
      if (text.size() > 1) text += ',';
      text += "\"" + key + "\":" + std::to_string(++number);
    }
    text += "}";
    Document doc(text);
    ASSERT_TRUE(doc.valid()) << text;
    for (std::span<const std::string_view> keys :
         {std::span<const std::string_view>(near), std::span<const std::string_view>(twice),
          std::span<const std::string_view>(many)}) {
      std::vector<Value> found(keys.size());
      // The array's address, not its contents, picks the overload: `near` goes through the KeySet
      // built at compile time, and the other two lists go through the plain span.
      if (keys.data() == near) {
        doc.root().findAll(nearKeys, found);
      } else {
        doc.root().findAll(keys, found);
      }
      for (std::size_t i = 0; i < keys.size(); ++i) {
        // A missing key gives an empty optional on both sides and so compares equal. For a key
        // asked for twice, both slots must hold the value, since each index is checked by itself.
        EXPECT_EQ(found[i].asUInt64(), doc.root().find(keys[i]).asUInt64())
            << "key \"" << keys[i] << "\" in " << text;
      }
    }
  }
}

// The members of a top-level object found while parsing are those findAll finds
// afterwards: keys in and out of the expected order, near the end of the text where
// fewer than 32 bytes are left, escaped, repeated, nested below the top level, in a
// table that outgrows the inline nodes, past the last key of a full set; and none for
// other roots or invalid texts.
TEST(JsonReader, RootKeysFoundWhileParsingAgreeWithFindAll) {
  // Four of the names are 15, 16, 31 and 32 bytes long, and the texts add a 33-byte key that
  // extends the longest one. "tab\t" holds a raw tab, which a valid text can spell only as an
  // escape, so that key is matched after decoding.
  static constexpr std::string_view names[] = {"schema",
                                               "sessionID",
                                               "sequence",
                                               "presentationGeneration",
                                               "0123456789abcde",
                                               "0123456789abcdef",
                                               "0123456789abcdefghijklmnopqrstu",
                                               "0123456789abcdefghijklmnopqrstuv",
                                               "a",
                                               "tab\t",
                                               "\u00e9t\u00e9"};
  static constexpr platform::json::KeySet keys(names);
  // "a" fills slots 0 and 2, so one member has to reach both.
  static constexpr std::string_view repeatedNames[] = {"a", "sequence", "a"};
  static constexpr platform::json::KeySet repeated(repeatedNames);
  // As many keys as a set holds, all found in order, and then one more member.
  std::vector<std::string> fullNames;
  std::string full = "{";
  for (int i = 0; i < 64; ++i) {
    fullNames.push_back("key" + std::to_string(i));
    full += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  // "key0" comes again after the whole set has been found, so slot 0 must end as 64, not 0. A
  // parser that stopped looking once every key had a value would fail here.
  full += R"("key0":64})";
  // The views are taken once fullNames is complete; a later push_back could move the strings and
  // leave them dangling.
  const std::vector<std::string_view> fullViews(fullNames.begin(), fullNames.end());
  const platform::json::KeySet fullSet(fullViews);
  std::string large = R"({"schema":"s","list":[)";
  for (int i = 0; i < 300; ++i) large += std::to_string(i) + ",";
  // The inner "sequence":2 must not replace the top-level 1, even though it comes later in the
  // text.
  large += R"(0],"sequence":1,"a":{"sequence":2}})";
  const std::string texts[] = {
      R"({"schema":1,"sessionID":2,"sequence":3,"presentationGeneration":4,"a":5})",
      R"({"a":5,"presentationGeneration":4,"sequence":3,"sessionID":2,"schema":1})",
      R"({"sequence":1,"sequence":2,"a":3,"sequence":4})",
      R"({"0123456789abcde":1,"0123456789abcdef":2,"0123456789abcdefghijklmnopqrstu":3,)"
      R"("0123456789abcdefghijklmnopqrstuv":4,"0123456789abcdefghijklmnopqrstuvw":5})",
      R"({"0123456789abcdeX":1,"0123456789abcdefghijklmnopqrstU":2,"schemaX":3,"schem":4})",
      R"({"\u0073chema":1,"sessi\u006fnID":2,"tab\t":3,"\u00e9t\u00e9":4,"a":5})",
      "{\"\xC3\xA9t\xC3\xA9\":1,\"a\"\n:\t2 , \"schema\" : 3}",
      R"({"a":{"schema":1,"sequence":2},"b":[{"sessionID":3}],"sequence":4})",
      R"({"a":1})",
      R"({"schema":1})",
      R"({"0123456789abcdef":2})",
      "{}",
      large,
      full,
      R"([{"schema":1}])",
      R"("schema")",
      "1",
      R"({"schema":1,})",
      R"({"schema":1)",
      "",
  };
  for (const std::string& text : texts) {
    for (const platform::json::KeySet* set : {&keys, &repeated, &fullSet}) {
      const std::size_t n = set->size();
      // The result vectors need one slot per key of the set, and default-constructed values stand
      // for keys not found.
      std::vector<Value> whileParsing(n), afterwards(n);
      Document parsed(text, *set, whileParsing);
      Document plain(text);
      EXPECT_EQ(parsed.valid(), plain.valid()) << text;
      // For an invalid text the root is absent and findAll finds nothing. The parsing constructor
      // must match that, although in {"schema":1,} it has already passed a member before the
      // error.
      plain.root().findAll(*set, afterwards);
      for (std::size_t i = 0; i < n; ++i) {
        // Kinds are compared as well because strings, arrays and objects all give an empty
        // asUInt64, so the numbers alone could not tell them from a missing key.
        EXPECT_EQ(whileParsing[i].kind(), afterwards[i].kind()) << i << " in " << text;
        EXPECT_EQ(whileParsing[i].asUInt64(), afterwards[i].asUInt64()) << i << " in " << text;
      }
    }
  }
}

TEST(JsonReader, WalksContainers) {
  // More than fit without a heap allocation.
  std::string text = R"({"list":[)";
  // Each round adds a number and an object, which makes 1000 elements, and the closing "end"
  // brings the list to 1001.
  for (int i = 0; i < 500; ++i) text += std::to_string(i) + R"(,{"k":[true,null]},)";
  text += R"("end"],"after":{"x":-1}})";
  Document doc(text);
  ASSERT_TRUE(doc.valid());
  Value list = doc.root().find("list");
  EXPECT_EQ(list.size(), 1001u);
  std::uint64_t sum = 0;
  std::size_t objects = 0;
  // elements visits direct children and must step over each nested object as a whole. The numbers
  // then sum to 0 + 1 + ... + 499 = 124750.
  for (Value element : list.elements()) {
    if (auto n = element.asUInt64()) sum += *n;
    if (element.isObject()) {
      ++objects;
      EXPECT_EQ(element.find("k").size(), 2u);
    }
  }
  EXPECT_EQ(sum, 499u * 500u / 2u);
  EXPECT_EQ(objects, 500u);
  EXPECT_EQ(doc.root().find("after").find("x").asInt64(), -1);
  // Looking up a key in an array is absent; it doesn't search the objects inside the array.
  EXPECT_EQ(doc.root().find("list").find("k").kind(), Kind::absent);
  EXPECT_EQ(Value().size(), 0u);
  EXPECT_EQ(doc.root().find("after").find("x").size(), 0u);
  int count = 0;
  // Asking an object for elements, or an array for members, gives an empty range, so neither loop
  // body runs.
  for ([[maybe_unused]] Value v : doc.root().find("after").elements()) ++count;
  for ([[maybe_unused]] auto m : list.members()) ++count;
  EXPECT_EQ(count, 0);
}

// Runs `body` on a thread with 256 KiB of stack.
void onSmallStack(void (*body)()) {
  pthread_attr_t attributes;
  // A failed ASSERT returns from the enclosing function, which is why this helper and the bodies
  // it runs return void.
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  // pthread_create passes one void*, so the function pointer travels through it and is cast back
  // on the new thread. This works on POSIX systems and is why `body` can't be a lambda with
  // captures.
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* run) -> void* {
                  reinterpret_cast<void (*)()>(run)();
                  return nullptr;
                },
                reinterpret_cast<void*>(body)),
            0);
  pthread_attr_destroy(&attributes);
  // Joining keeps the test from finishing before the checks made on the other thread.
  pthread_join(thread, nullptr);
}

TEST(JsonReader, DeepNestingOn256KiBStack) {
  onSmallStack([] {
    const std::string arrays = std::string(8192, '[') + std::string(8192, ']');
    ASSERT_EQ(arrays.size(), 16384u);
    Document nested(arrays);
    EXPECT_TRUE(nested.valid());
    int depth = 0;
    // Walks down through the first element of each array. The innermost array is counted and then
    // ends the loop, because begin() of an empty range must not be dereferenced.
    for (Value v = nested.root(); v.isArray(); v = *v.elements().begin()) {
      ++depth;
      if (v.size() == 0) break;
    }
    EXPECT_EQ(depth, 8192);

    std::string objects;
    // Each level costs six bytes, five to open and one to close, so 2730 levels and the "1" make
    // 16381 bytes, close to the size of the array text.
    for (int i = 0; i < 2730; ++i) objects += R"({"a":)";
    objects += '1';
    objects.append(2730, '}');
    Document deepObjects(objects);
    EXPECT_TRUE(deepObjects.valid());

    // The reader must also survive depth that is never closed. In the second text the single
    // bracket closes just the innermost of 16383 arrays.
    EXPECT_FALSE(Document(std::string(16384, '[')).valid());
    EXPECT_FALSE(Document(std::string(16383, '[') + "]").valid());
    EXPECT_FALSE(Document(std::string(8192, '{')).valid());
  });
}

}  // namespace
