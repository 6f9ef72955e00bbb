/*
 * Pins how a dictionary of text values answers typed getters, numbered lists, repeated keys,
 * growth and emptying. Values go in as text and the getters read numbers out of it. Their return
 * value says only whether the key is there, so unreadable text still counts as found and gives
 * zero, while a missing key gives the default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/Dict.h"
#include "engine/math/Vector.h"

namespace {

TEST(qenDict, NumberGettersFollowTheTextAndReportPresence) {
  qenDict dict;
  dict.Add("health", "100");
  dict.Add("speed", "2.5");
  dict.Add("yes", "yes");
  dict.Add("one", "1");
  dict.Add("junk", "abc");

  int i = -1;
  EXPECT_TRUE(dict.GetInt("health", i, 7));
  EXPECT_EQ(i, 100);
  // The key exists, so the result is the 0 read from "abc" and not the default 7.
  EXPECT_TRUE(dict.GetInt("junk", i, 7));
  EXPECT_EQ(i, 0);
  EXPECT_FALSE(dict.GetInt("missing", i, 7));
  EXPECT_EQ(i, 7);

  float f = -1.0f;
  EXPECT_TRUE(dict.GetFloat("speed", f));
  EXPECT_EQ(f, 2.5f);
  EXPECT_FALSE(dict.GetFloat("missing", f, 1.5f));
  EXPECT_EQ(f, 1.5f);

  bool b = true;
  // Both the variable and the default are true, so a false can only come from reading the text.
  EXPECT_TRUE(dict.GetBool("yes", b, true));
  EXPECT_FALSE(b);  // "yes" is no number
  EXPECT_TRUE(dict.GetBool("one", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(dict.GetBool("missing", b, true));
  EXPECT_TRUE(b);

  qenStr s("untouched");
  EXPECT_FALSE(dict.GetString("missing", s));
  EXPECT_EQ(s, "untouched");
  EXPECT_TRUE(dict.GetString("speed", s));
  EXPECT_EQ(s, "2.5");
}

TEST(qenDict, GetVec3ReadsUpToThreeFloats) {
  qenDict dict;
  dict.Add("full", "1.5 -2 3");
  dict.Add("short", "1 2");
  dict.Add("text", "x y z");
  struct row_t {
    const char* key;
    bool present;
    qenVec3 expected;
  };
  const row_t rows[] = {{"full", true, {1.5f, -2.0f, 3.0f}},
                        {"short", true, {1.0f, 2.0f, 0.0f}},
                        {"text", true, {0.0f, 0.0f, 0.0f}},
                        {"missing", false, {0.0f, 0.0f, 0.0f}}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.key);
    // Starting from nines shows that all three components are written: "1 2" must give 1 2 0, and
    // a missing key must give zeros.
    qenVec3 v(9.0f, 9.0f, 9.0f);
    EXPECT_EQ(dict.GetVec3(row.key, v), row.present);
    EXPECT_EQ(v, row.expected);
  }
}

TEST(qenDict, NumberedListsStopAtTheFirstGap) {
  qenDict dict;
  dict.Add("snd_1", "a.wav");
  dict.Add("snd_3", "c.wav");
  dict.Add("other_2", "b.wav");

  qenArray<qenStr> names;
  names.Append(qenStr("kept"));
  // Numbering starts at 1 and ends at the first missing number, so snd_3 is not reached without
  // snd_2. Found values are appended after what the array already holds.
  EXPECT_TRUE(dict.GetStringList("snd", names));
  ASSERT_EQ(names.Length(), 2u);
  EXPECT_EQ(names[0], "kept");
  EXPECT_EQ(names[1], "a.wav");

  qenArray<qenStr> none;
  EXPECT_FALSE(dict.GetStringList("other", none));
  EXPECT_EQ(none.Length(), 0u);

  dict.Add("tile_1", "12");
  dict.Add("tile_2", "70000");  // cut to 16 bits
  dict.Add("tile_3", "-5");
  qenArray<int16_t> tiles;
  EXPECT_TRUE(dict.GetShortList("tile", tiles));
  ASSERT_EQ(tiles.Length(), 3u);
  EXPECT_EQ(tiles[0], 12);
  // 70000 - 65536 = 4464, the low 16 bits.
  EXPECT_EQ(tiles[1], 4464);
  EXPECT_EQ(tiles[2], -5);
}

TEST(qenDict, NewestEntryWinsAndSetValueNeedsTheKey) {
  qenDict dict;
  dict.Add("key", "old");
  dict.Add("key", "new");
  EXPECT_EQ(dict.Num(), 2u);
  EXPECT_EQ(dict.Find("key")->value, "new");
  EXPECT_EQ(dict.Find("KEY"), nullptr);

  dict.SetValue("key", "set");
  EXPECT_EQ(dict.Find("key")->value, "set");
  // SetValue changes an existing entry and never adds one.
  dict.SetValue("absent", "x");
  EXPECT_FALSE(dict.HasKey("absent"));
  EXPECT_EQ(dict.Num(), 2u);
}

TEST(qenDict, GrowsLikeTheMapsAndEmptyKeepsTheBuckets) {
  qenDict dict;
  for (int i = 0; i < 40; ++i) {
    dict.Add(qenStr::Format("k%d", i), "v");
  }
  EXPECT_EQ(dict.HashSize(), 53u);
  // Forty entries fit in 53 buckets; the 41st moves the dictionary to 97.
  dict.Add("k40", "v");
  EXPECT_EQ(dict.HashSize(), 97u);
  for (int i = 0; i <= 40; ++i) {
    EXPECT_TRUE(dict.HasKey(qenStr::Format("k%d", i))) << i;
  }

  qenDict copy(dict);
  std::vector<std::string> original;
  std::vector<std::string> copied;
  for (auto& entry : dict) {
    original.push_back(entry.key.c_str());
  }
  for (auto& entry : copy) {
    copied.push_back(entry.key.c_str());
  }
  EXPECT_EQ(original.size(), 41u);
  // A copy keeps the iteration order too, not just the same set of keys.
  EXPECT_EQ(copied, original);

  dict.Empty();
  EXPECT_EQ(dict.HashSize(), 97u);
  EXPECT_EQ(dict.Num(), 0u);
  EXPECT_EQ(dict.LoadFactor(), 0.0f);
  EXPECT_FALSE(dict.HasKey("k1"));
  EXPECT_TRUE(copy.HasKey("k1"));
}

}  // namespace
