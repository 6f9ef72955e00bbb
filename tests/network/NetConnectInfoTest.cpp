/*
 * Checks that connect-info objects can be created from their runtime class, and that the managed
 * kind prints its lobby id in full.
 */
#include "engine/network/NetConnectInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(NetConnectInfoTest, ClassesTheirIdsAndDescriptions) {
  const struct {
    const char* name;
    int id;
  } classes[] = {{"qenNetConnectInfo", 2}, {"qenNetConnectInfoManaged", 3}};
  for (const auto& c : classes) {
    SCOPED_TRACE(c.name);
    const qenRuntimeClass* cls = qenRuntimeClass::Find(c.name);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->GetId(), c.id);
    qenSharedPtr<qenNetConnectInfo> target = qenNetCreateConnectInfo(*cls);
    ASSERT_TRUE(target.IsValid());
    EXPECT_EQ(target->GetClass(), cls);
    // A new target names no socket library.
    EXPECT_EQ(target->m_pSocketLib, nullptr);
  }
  // The parent link is what makes the managed class a kind of qenNetConnectInfo.
  EXPECT_EQ(qenRuntimeClass::Find("qenNetConnectInfoManaged")->GetParent(), &qenNetConnectInfo::s_runtimeClass);
  // A class outside that family gives an invalid pointer, so callers have to test the result.
  EXPECT_FALSE(qenNetCreateConnectInfo(qenObject::s_runtimeClass).IsValid());

  qenSharedPtr<qenNetConnectInfo> plain = qenNetCreateConnectInfo(qenNetConnectInfo::s_runtimeClass);
  EXPECT_STREQ(plain->GetInfoString().c_str(), "No Info");

  // 2^32 + 5 would print as 5 if the id were cut to 32 bits, and UINT64_MAX would show a minus
  // sign if it were treated as signed.
  const struct {
    uint64_t id;
    const char* text;
  } lobbies[] = {{0, "Lobby ID: 0"},
                 {123, "Lobby ID: 123"},
                 {(uint64_t{1} << 32) + 5, "Lobby ID: 4294967301"},
                 {UINT64_MAX, "Lobby ID: 18446744073709551615"}};
  for (const auto& row : lobbies) {
    qenSharedPtr<qenNetConnectInfo> target = qenNetCreateConnectInfo(qenNetConnectInfoManaged::s_runtimeClass);
    // The cast holds because the target was created from the managed class just above.
    static_cast<qenNetConnectInfoManaged*>(target.Get())->m_lobbyID = row.id;
    EXPECT_STREQ(target->GetInfoString().c_str(), row.text);
    EXPECT_EQ(static_cast<qenNetConnectInfoManaged*>(target.Get())->m_lobbyID, row.id);
  }
}

}  // namespace
