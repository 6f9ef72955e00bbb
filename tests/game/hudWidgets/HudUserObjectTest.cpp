// Script HUD objects on the null back end: replacing by id, the hidden and fixed rules,
// each picture drawn, the full-width matrix, the stream and archive forms with their
// damage checks, the crystal ball's choice of player, and the player's eight entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/math/Matrix.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/resources/QAV.h"
#include "game/view/Automap.h"
#include "tests/fixtures/OldSaveBlocks.h"
#include "tests/game/hudWidgets/HudTestSupport.h"

namespace {

using qenHudTest::HudTest;
using Widget = qenSkarnHudUserObjectWidget;

// Two widgets of one player, back and front, are filled through the player's entries or directly,
// and judged by their object lists, the draw calls recorded by the null back end, or the bytes
// they write. The fixture creates the widgets through the game's own CreateWidgets and keeps plain
// pointers to them; tests that need a clean list make a widget of their own. QAVs and cvars
// outlast a widget, so TearDown resets them after each test.
constexpr int32_t kPicture = 2210;  // 8 x 8
constexpr int32_t kEmptyTile = 2105;  // a record without pixels
constexpr int32_t kNoRecord = 5000;   // beyond the sheets

// A looping-capable QAV of two empty frames.
void MakeQAV(int32_t id) {
  // The numbers agree with each other: 2 frames of 4 ticks give the duration of 8. AddForTests
  // files the QAV under its id, where a later AddQAV with that id finds it.
  qenSkarnQAV::qav_t qav;
  qav.dwFrames = 2;
  qav.ticksPerFrame = 4;
  qav.duration = 8;
  qav.frames.resize(2);
  qenSkarnQAV::AddForTests(id, std::move(qav));
}

class HudUserObjectTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    WriteHudTiles();
    m_player = PlayerMgr()->GetPlayer(0);
    // The crystal-ball test relies on this: ViewedPlayer gives the own player 0 only while that
    // player is active, and -1 when nobody is.
    m_player->m_bActive = true;
    qenSkarnPlayerHud::CreateWidgets(*m_player, 0);
    // The cast gives null when the slot is empty or holds another kind of widget, which the
    // assertions below catch. The locked pointer ends with the statement, so m_back and m_front do
    // not keep the widgets alive.
    m_back = dynamic_cast<Widget*>(PlayerHudWidgets(m_player)->m_userHud.Lock().Get());
    m_front = dynamic_cast<Widget*>(PlayerHudWidgets(m_player)->m_hudWidget.Lock().Get());
    ASSERT_NE(m_back, nullptr);
    ASSERT_NE(m_front, nullptr);
    ASSERT_NE(m_back, m_front);
  }
  void TearDown() override {
    qenSkarnQAV::ClearCacheForTests();
    Cvar_ResetAll();
    HudTest::TearDown();
  }

  // A picture at (100, 50) with its flags.
  static void AddPicture(Widget& widget, int32_t id, uint8_t flags = 0, int32_t picnum = kPicture, float scale = 1.0f) {
    // The picnum and the QAV id are separate arguments. The -1 after picnum means no QAV, which
    // makes the object a still picture.
    widget.AddObject(id, 100.0f, 50.0f, scale, scale, 0, 0, 0.0f, picnum, -1, flags, 0.999f, 0.999f);
  }
  // The draws a widget made, as the null back end saw them.
  static size_t DrawCount(Widget& widget) {
    // Both the call log and the vertex pool are emptied first, so the count covers this one Draw
    // and vertex 0 of the pool is the first corner it wrote. The test of the dropped objects reads
    // that vertex afterwards.
    qenRHINull::ClearCallLog();
    VertexPool().ResetForTests();
    widget.Draw();
    return ArgsOf("DrawIndexedGeometry").size();
  }
  // The ids come in the list's own iteration order, neither sorted nor in order of insertion: of
  // two ids in one bucket, the one added later comes first.
  static std::vector<int32_t> Ids(const Widget& widget) {
    std::vector<int32_t> ids;
    for (const auto& node : widget.m_objects) {
      ids.push_back(node.key);
    }
    return ids;
  }
  static std::string Bytes(const Widget& widget) {
    qenBufferStreamGrowable stream;
    widget.WriteStream(stream);
    // The offset after writing is the number of bytes written. The length has to be passed along
    // because the records contain zero bytes, at which a plain C string would end.
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetOffset());
  }

  qenSkarnPlayer* m_player = nullptr;
  Widget* m_back = nullptr;
  Widget* m_front = nullptr;
};

TEST_F(HudUserObjectTest, ThePlayersEntriesReachTheirOwnWidget) {
  // The two calls share id 7 but differ in position, scale, shade, palette and flags, so a value
  // left over from the first would show in the checks below.
  qenSkarnPlayerHud::AddPicnum(*m_player, false, 7, 10.0f, 20.0f, 2.0f, 3.0f, -4, 5, 0.5f, kPicture, 0x11,
                               0.5f, 0.25f);
  qenSkarnPlayerHud::AddPicnum(*m_player, false, 7, 11.0f, 21.0f, 1.0f, 1.0f, 2, 3, 0.0f, kPicture, 0x02,
                               0.999f, 0.999f);
  ASSERT_EQ(m_back->m_objects.Num(), 1u) << "the same id replaces the object";
  const Widget::userObjectInfo_s* object = m_back->FindObject(7);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->x, 11.0f);
  EXPECT_EQ(object->shade, 2);
  EXPECT_EQ(object->flags, 0x02);
  EXPECT_FALSE(object->qav);
  EXPECT_TRUE(qenSkarnPlayerHud::ObjectExists(*m_player, false, 7));
  EXPECT_FALSE(qenSkarnPlayerHud::ObjectExists(*m_player, true, 7));

  MakeQAV(30);
  qenSkarnPlayerHud::AddQAV(*m_player, true, 3, 40.0f, 60.0f, -2, 30, true);
  qenSkarnPlayerHud::AddQAV(*m_player, true, 4, 40.0f, 60.0f, 0, 999, false);  // no such QAV
  const Widget::userObjectInfo_s* animation = m_front->FindObject(3);
  ASSERT_NE(animation, nullptr);
  ASSERT_TRUE(animation->qav);
  EXPECT_EQ(animation->qav->m_id, 30);
  EXPECT_TRUE(animation->qav->m_bLooping);
  EXPECT_EQ(animation->picnum, -1);
  EXPECT_EQ(animation->xScale, 1.0f);
  // The last argument of AddQAV decides the flags: true gives FLAG_FIXED for object 3, false gives
  // 0 for object 4.
  EXPECT_EQ(animation->flags, Widget::FLAG_FIXED);
  ASSERT_TRUE(m_front->FindObject(4)->qav) << "kept, drawing nothing";
  EXPECT_EQ(m_front->FindObject(4)->qav->m_pQAV, nullptr);
  EXPECT_EQ(m_front->FindObject(4)->flags, 0);

  qenSkarnPlayerHud::RemoveObject(*m_player, true, 3);
  qenSkarnPlayerHud::RemoveObject(*m_player, false, 7);
  qenSkarnPlayerHud::RemoveObject(*m_player, false, 7);  // gone already
  EXPECT_FALSE(qenSkarnPlayerHud::ObjectExists(*m_player, true, 3));
  EXPECT_TRUE(qenSkarnPlayerHud::ObjectExists(*m_player, true, 4));
  EXPECT_FALSE(qenSkarnPlayerHud::ObjectExists(*m_player, false, 7));

  // A player without a HUD set: nothing, and false.
  qenSkarnPlayer* other = PlayerMgr()->GetPlayer(5);
  // CreateWidgets ran for player 0 only, so these calls find no widget to add to and must return
  // without effect.
  qenSkarnPlayerHud::AddPicnum(*other, false, 1, 0, 0, 1, 1, 0, 0, 0, kPicture, 0, 0.999f, 0.999f);
  qenSkarnPlayerHud::AddQAV(*other, true, 1, 0, 0, 0, 30, false);
  EXPECT_FALSE(qenSkarnPlayerHud::ObjectExists(*other, false, 1));
  EXPECT_FALSE(qenSkarnPlayerHud::ObjectExists(*other, true, 1));
}

TEST_F(HudUserObjectTest, EveryShownPictureIsDrawnAndHiddenOnesAreNot) {
  AddPicture(*m_back, 1);
  AddPicture(*m_back, 2);
  AddPicture(*m_back, 3, 0, kEmptyTile);                       // no quad: no draw of its own
  AddPicture(*m_back, 4, 0, kPicture, 0.0f);                    // scale 0: kept, not drawn
  AddPicture(*m_back, 5, Widget::FLAG_CRYSTAL_BALL, kNoRecord);  // no size for its view
  // Five objects give two draws, from ids 1 and 2. Ids 3 to 5 each drop out for a different
  // reason: no pixels, scale 0, and no tile record to size a view by.
  EXPECT_EQ(DrawCount(*m_back), 2u) << "the second picture is drawn as well as the first";
  EXPECT_TRUE(ArgsOf("BindRenderTarget").empty()) << "no crystal-ball view";
  // Not being drawn is no removal: both objects stay in the list and can still be found by id.
  EXPECT_TRUE(m_back->ObjectExists(4));
  EXPECT_TRUE(m_back->ObjectExists(5));

  // Nothing while the automap is open.
  PlayerAutomap(m_player)->m_bActive = true;
  EXPECT_EQ(DrawCount(*m_back), 0u);
}

TEST_F(HudUserObjectTest, UnfixedObjectsDropWhenTheStatusBarIsHidden) {
  struct row_t {
    int32_t localPlayers;
    bool fullHud;
    float drop;
  };
  // Only a single local player without the full HUD has no drop. Either the full HUD or a second
  // player moves unfixed objects down by 23 units, and more players do not add to it.
  const row_t rows[] = {{1, false, 0.0f}, {1, true, 23.0f}, {2, false, 23.0f}, {3, false, 23.0f}, {4, false, 23.0f}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.localPlayers) + (row.fullHud ? " full HUD" : ""));
    PlayerMgr()->InitLocalPlayers(row.localPlayers);
    Cvar_Find("g_fullhud")->Set(row.fullHud ? "1" : "0");
    Hud().Tick();
    float y[2] = {};
    for (int fixed = 0; fixed < 2; fixed++) {
      // A new widget for each pass holds just the one object, so the first vertex in the pool
      // belongs to it.
      Widget widget(m_player);
      AddPicture(widget, 1, fixed ? Widget::FLAG_FIXED : 0);
      ASSERT_EQ(DrawCount(widget), 1u);
      y[fixed] = VertexPool().GetVertices()[0].y;
    }
    // y[0] is the unfixed picture and y[1] the fixed one at the same position. Their difference
    // cancels whatever offset both share and leaves the drop alone.
    EXPECT_EQ(y[0] - y[1], row.drop);
  }
}

TEST_F(HudUserObjectTest, TheFullWidthMatrixScalesAboutTheHudCentre) {
  const qenMatrix m = HudFullWidthMatrix(16.0f / 9.0f);
  // A picture 240 high at 16:9 is 426.67 wide, and 426.67 / 320 gives 1.3333. The same factor
  // applies to both axes, so the corner (0, 0) goes to about (-53.33, -40).
  const float s = 16.0f / 9.0f * 240.0f / 320.0f;
  EXPECT_FLOAT_EQ(s, 1.3333334f);
  struct corner_t {
    float x, y;
  };
  // The centre stays; the corners move out by s about it.
  for (const corner_t c : {corner_t{160, 120}, corner_t{0, 0}, corner_t{320, 0}, corner_t{0, 240}, corner_t{320, 240}}) {
    // The translation sits in elements 12 and 13, so x is built from elements 0, 4 and 12, and y
    // from 1, 5 and 13.
    const float x = m.m[0] * c.x + m.m[4] * c.y + m.m[12];
    const float y = m.m[1] * c.x + m.m[5] * c.y + m.m[13];
    EXPECT_NEAR(x, 160.0f + s * (c.x - 160.0f), 1e-3) << c.x << ", " << c.y;
    EXPECT_NEAR(y, 120.0f + s * (c.y - 120.0f), 1e-3) << c.x << ", " << c.y;
  }
}

TEST_F(HudUserObjectTest, TheStreamRoundTripsInDrawingOrder) {
  // Two ids of one bucket: the later one leads its chain, and a load keeps that.
  int32_t a = 1;
  int32_t b = 2;
  // The bucket function is asked rather than assumed: b counts up from 2 until it shares a bucket
  // with id 1, so the test holds whatever the hash or the table size.
  while (m_back->m_objects.BucketOf(b) != m_back->m_objects.BucketOf(a)) {
    b++;
  }
  m_back->AddObject(a, 1.5f, 2.5f, 1.0f, 2.0f, -7, 3, 0.25f, kPicture, -1, 0x2B, 0.5f, 0.75f);
  m_back->AddObject(b, 3.0f, 4.0f, 1.0f, 1.0f, 0, 0, 0.0f, -1, 999, 0, 0.999f, 0.999f);
  // This order makes the round trip a real check. Adding the records in the order read, b and then
  // a, would put a at the head of the chain and swap them.
  ASSERT_EQ(Ids(*m_back), (std::vector<int32_t>{b, a}));

  const std::string bytes = Bytes(*m_back);
  // The size is 4 bytes of count and two records of 46 bytes each.
  ASSERT_EQ(bytes.size(), 96u);
  // Little-endian count, then b's id and, a missing QAV, id -1 at the record's end.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\x00\x00\x00", 4));
  int32_t id = 0, qav = 0;
  std::memcpy(&id, bytes.data() + 4, 4);
  // The QAV id fills the last 4 of a record's 46 bytes, hence offset 42 after the count. The
  // requested 999 is not written, as no such QAV was found.
  std::memcpy(&qav, bytes.data() + 4 + 42, 4);
  EXPECT_EQ(id, b);
  EXPECT_EQ(qav, -1);

  Widget copy(m_player);
  AddPicture(copy, 99);  // emptied by the read
  qenBufferStreamDirect in(const_cast<char*>(bytes.data()), bytes.size());
  ASSERT_TRUE(copy.ReadStream(in));
  EXPECT_EQ(Ids(copy), (std::vector<int32_t>{b, a}));
  // Writing the copy again compares every stored field of both objects at once, the -1 for the
  // missing QAV included.
  EXPECT_EQ(Bytes(copy), bytes);
  const Widget::userObjectInfo_s* o = copy.FindObject(a);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->y, 2.5f);
  EXPECT_EQ(o->shade, -7);
  EXPECT_EQ(o->flags, 0x2B);
  EXPECT_EQ(o->vMax, 0.75f);
}

TEST_F(HudUserObjectTest, DamagedStreamsEmptyTheWidgetAndFail) {
  AddPicture(*m_back, 1);
  AddPicture(*m_back, 2);
  const std::string good = Bytes(*m_back);
  // Only the leading count changes; the two records behind it stay whole, so the count alone is at
  // fault.
  auto withCount = [&](uint32_t count) {
    std::string bytes = good;
    std::memcpy(bytes.data(), &count, 4);
    return bytes;
  };
  // A record repeated: the later one replaces the earlier.
  std::string repeated = good;
  // The second record starts at 4 + 46 = 50, and its id is overwritten with the first record's.
  // The stream is still well formed, so the read succeeds with one object left.
  std::memcpy(repeated.data() + 4 + 46, repeated.data() + 4, 4);
  // The cases are a count cut short, a last record missing one byte, a count of 3 that would need
  // 142 bytes where there are 96, and the largest count, whose size in bytes does not fit in 32
  // bits.
  const std::string damaged[] = {good.substr(0, 3), good.substr(0, 95), withCount(3), withCount(0xFFFFFFFFu)};
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    Widget widget(m_player);
    // The widget holds an object beforehand, so a count of 0 after the failed read shows that the
    // old contents went too.
    AddPicture(widget, 7);
    qenBufferStreamDirect in(const_cast<char*>(bytes.data()), bytes.size());
    EXPECT_FALSE(widget.ReadStream(in));
    EXPECT_EQ(widget.m_objects.Num(), 0u);
    const std::vector<std::string> warnings = m_window.Warnings();
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), "qenSkarnHudUserObjectWidget::ReadStream: damaged object list\n");
  }
  Widget widget(m_player);
  qenBufferStreamDirect in(repeated.data(), repeated.size());
  ASSERT_TRUE(widget.ReadStream(in));
  EXPECT_EQ(widget.m_objects.Num(), 1u);
}

// The older archive form of an object with its values (shade -3, palette 2, flags 0x04).
qenArchive ObjectArchive(int32_t id, int32_t picnum, float x, int32_t qavId, int32_t values = 12) {
  qenSkarnHudUserObjectWidget::userObjectInfo_s info;
  info.picnum = picnum;
  info.xScale = info.yScale = 1.0f;
  info.x = x;
  info.shade = -3;
  info.palette = 2;
  info.flags = 0x04;
  return qenFixtures::OldUserObject(id, info, qavId, values);
}

TEST_F(HudUserObjectTest, OldSavesReadTheArchiveForm) {
  qenArchive objects;
  objects.AddArchive(ObjectArchive(4, kPicture, 12.0f, -1));
  objects.AddArchive(ObjectArchive(9, -1, 30.0f, 999));
  qenArchive save;
  // The nesting is three deep: the save holds the list, and the list holds one archive for each
  // object.
  save.AddArchive(objects);
  qenArchive view(save.GetData(), save.GetSize());
  AddPicture(*m_back, 1);
  ASSERT_TRUE(m_back->ReadArchive(view));
  EXPECT_EQ(m_back->m_objects.Num(), 2u);
  // Reading replaces the list instead of adding to it, so the picture put in just before is gone.
  EXPECT_FALSE(m_back->ObjectExists(1));
  ASSERT_NE(m_back->FindObject(4), nullptr);
  EXPECT_EQ(m_back->FindObject(4)->x, 12.0f);
  EXPECT_EQ(m_back->FindObject(4)->shade, -3);
  EXPECT_EQ(m_back->FindObject(4)->flags, 0x04);
  EXPECT_FALSE(m_back->FindObject(4)->qav);
  EXPECT_TRUE(m_back->FindObject(9)->qav) << "a QAV id gives a QAV object";

  // An object with eleven values: the whole list fails and the widget stays empty.
  qenArchive shortObjects;
  shortObjects.AddArchive(ObjectArchive(4, kPicture, 12.0f, -1));
  shortObjects.AddArchive(ObjectArchive(5, kPicture, 12.0f, -1, 11));
  qenArchive shortSave;
  shortSave.AddArchive(shortObjects);
  qenArchive shortView(shortSave.GetData(), shortSave.GetSize());
  // The widget still holds objects 4 and 9 from the first read, and the first object of this list
  // is complete. Neither the old objects nor the good one may remain after the failure.
  EXPECT_FALSE(m_back->ReadArchive(shortView));
  EXPECT_EQ(m_back->m_objects.Num(), 0u);
  EXPECT_EQ(m_window.Warnings().back(), "qenSkarnHudUserObjectWidget::ReadArchive: damaged object list\n");
}

TEST_F(HudUserObjectTest, TheCrystalBallCyclesOverTheOtherConnectedPlayers) {
  // Alone: the own view, always.
  for (int tick = 0; tick < 240; tick++) {
    EXPECT_EQ(m_back->ViewedPlayer(), 0);
    m_back->Update();
  }
  // Three connected: players 1 and 2 in turn, 120 HUD ticks each, never the own.
  PlayerMgr()->GetPlayer(1)->m_bActive = true;
  PlayerMgr()->GetPlayer(2)->m_bActive = true;
  std::vector<int32_t> seen;
  for (int tick = 0; tick < 480; tick++) {
    // The player is read before Update, so tick 0 shows the first choice. Over 480 ticks the view
    // changes at 0, 120, 240 and 360, giving 1, 2, 1, 2.
    const int32_t viewed = m_back->ViewedPlayer();
    if (seen.empty() || seen.back() != viewed) {
      seen.push_back(viewed);
      EXPECT_EQ(tick % 120, 0) << tick;
    }
    m_back->Update();
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 1, 2}));
  // Nobody connected: nothing to show.
  for (uint32_t id = 0; id < 3; id++) {
    // The own player is switched off as well; otherwise the widget would fall back to the own
    // view, as in the first loop.
    PlayerMgr()->GetPlayer(id)->m_bActive = false;
  }
  EXPECT_EQ(m_back->ViewedPlayer(), -1);
}

}  // namespace
