/*
 * Checks that the process-wide id pool keeps two views in step: the id stored in an object and the
 * object found under that id. The tests cover ids handed out in order and reused after release,
 * ids forced by the caller, and a pool with no id left. The fixture resets the pool around each
 * test, so expected ids can be written as plain numbers counted from 0.
 */
#include "engine/network/NetworkObjectPool.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/network/NetTestSupport.h"

namespace {

struct object_t : qenNetworkObject {};

class NetworkObjectPoolTest : public qenNetTest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    NetworkObjectPool().ResetForTest();
  }
  void TearDown() override {
    NetworkObjectPool().ResetForTest();
    NetTest::TearDown();
  }
  qenNetworkObjectPool& pool = NetworkObjectPool();
};

TEST_F(NetworkObjectPoolTest, ReleasedIdsAreReusedLastFirst) {
  object_t o[6];
  EXPECT_EQ(pool.NetObjAssignID(&o[0]), 0);
  EXPECT_EQ(pool.NetObjAssignID(&o[1]), 1);
  EXPECT_EQ(pool.NetObjAssignID(&o[2]), 2);
  // An object keeps the id it has.
  EXPECT_EQ(pool.NetObjAssignID(&o[1]), 1);
  pool.ReleaseNetID(&o[1]);
  EXPECT_EQ(o[1].GetNetID(), -1);
  EXPECT_EQ(pool.GetObjectByNetID(1), nullptr);
  EXPECT_EQ(pool.NetObjAssignID(&o[3]), 1);
  // Released as 0 then 2, so the next two assignments give 2 and then 0.
  pool.ReleaseNetID(&o[0]);
  pool.ReleaseNetID(&o[2]);
  EXPECT_EQ(pool.NetObjAssignID(&o[4]), 2);
  EXPECT_EQ(pool.NetObjAssignID(&o[5]), 0);
  EXPECT_EQ(pool.GetObjectByNetID(0), &o[5]);
  EXPECT_EQ(pool.GetObjectByNetID(2), &o[4]);
  EXPECT_EQ(pool.GetObjectByNetID(-1), nullptr);
  EXPECT_EQ(pool.GetObjectByNetID(3), nullptr);
  // Releasing twice, or an object without an id, changes nothing.
  pool.ReleaseNetID(&o[0]);
  pool.ReleaseNetID(nullptr);
  object_t fresh;
  // Getting 3 shows that the repeated release of o[0] did not put id 0, now held by o[5], back up
  // for reuse.
  EXPECT_EQ(pool.NetObjAssignID(&fresh), 3);
}

TEST_F(NetworkObjectPoolTest, ForcedIds) {
  object_t a;
  object_t b;
  object_t c;
  EXPECT_EQ(pool.AssignNetIDForce(&a, 10), 10);
  // Forcing id 10 into an empty pool stretches it to 11 slots. Slots 0 to 9 stay empty and are not
  // offered for reuse: the next ordinary assignment gets 11.
  EXPECT_EQ(pool.GetLength(), 11);
  for (int id = 0; id < 10; id++) {
    EXPECT_EQ(pool.GetObjectByNetID(id), nullptr);
  }
  EXPECT_EQ(pool.NetObjAssignID(&b), 11);
  // Forcing an id that another object holds warns and changes neither.
  EXPECT_EQ(pool.AssignNetIDForce(&c, 10), -1);
  EXPECT_TRUE(qenNetTest::WasPrinted("qenNetworkObjectPool::AssignNetIDForce: network id 10 already assigned\n"));
  EXPECT_EQ(c.GetNetID(), -1);
  EXPECT_EQ(a.GetNetID(), 10);
  EXPECT_EQ(pool.GetObjectByNetID(10), &a);
  // The same object again is fine.
  EXPECT_EQ(pool.AssignNetIDForce(&a, 10), 10);

  // Ids from a peer beyond the limit, negative ids and no object are refused.
  const struct {
    qenNetworkObject* object;
    int id;
  } refused[] = {{&c, 32767}, {&c, 65535}, {&c, -1}, {nullptr, 3}};
  for (const auto& row : refused) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(pool.AssignNetIDForce(row.object, row.id), -1);
  }
  EXPECT_TRUE(qenNetTest::WasPrinted("qenNetworkObjectPool::AssignNetIDForce: network id 32767 out of range\n"));
  // Still the 12 slots for ids 0 to 11, so the refused calls did not grow the pool.
  EXPECT_EQ(pool.GetLength(), 12);
  EXPECT_EQ(c.GetNetID(), -1);
  // The highest id that may be forced.
  EXPECT_EQ(pool.AssignNetIDForce(&c, 32766), 32766);
}

TEST_F(NetworkObjectPoolTest, FullPoolRefuses) {
  // One object more than there are ids. The vector gets its full size here, so the addresses
  // handed to the pool stay valid.
  std::vector<object_t> objects(qenNetworkObjectPool::MAX_IDS + 1);
  for (int i = 0; i < qenNetworkObjectPool::MAX_IDS; i++) {
    ASSERT_EQ(pool.NetObjAssignID(&objects[i]), i);
  }
  EXPECT_EQ(pool.NetObjAssignID(&objects.back()), -1);
  EXPECT_TRUE(qenNetTest::WasPrinted(
      "qenNetwork::NetObjAssignID: Unable to assign any more net object slots, Maximum 32767 reached\n"));
  EXPECT_EQ(objects.back().GetNetID(), -1);
  pool.ReleaseNetID(&objects[500]);
  EXPECT_EQ(pool.NetObjAssignID(&objects.back()), 500);
}

}  // namespace
