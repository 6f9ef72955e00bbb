// Who moves a body on a client, as the facts that own its role change: the client's own
// live body it predicts, its own dead body and every other player's the host's frames
// place, the players it plays changed either way, a demo played back and the machine a
// host again.

#include <gtest/gtest.h>

#include <functional>

#include "engine/network/NetBuffer.h"
#include "game/core/PlayState.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/player/PlayerMgr.h"
#include "game/world/BodyControl.h"
#include "game/world/Object.h"
#include "tests/game/CorpseLevelTestSupport.h"

namespace {

using ObjectRoleTest = qenGameTest::CorpseLevelTest;

TEST_F(ObjectRoleTest, AClientsBodiesTakeTheirRolesFromWhoPlaysThemAndWhetherTheyLive) {
  // The host kills the partner and gives it a new body; its frame of that tic is what the
  // client will read.
  qenSkarnPlayer* partner = Player(PARTNER);
  qenSkarnObject* corpse = HostKillsAndRespawnsThePartner();
  qenSkarnObject* body = partner->m_pObject;
  ASSERT_NE(body, corpse);
  PlayTic();
  qenBitDeltaBuffer frame = Frame();

  // The client plays the partner, whose body is still the one it will die in; the new one
  // comes with the host's frame.
  Unmake(body);
  SetAuthority(false);
  partner->m_pObject = corpse;
  partner->m_flags &= ~PF_DEAD;
  PlayerMgr()->SetClientPlayerID(0, PARTNER);
  const struct {
    const char* name;
    std::function<void()> step;
    bodyRole_e own, host, corpse;  // the partner's body, player 0's, the body it died in
  } steps[] = {
      {"the client's first tic", [] { PlayTic(); }, bodyRole_e::PREDICTED, bodyRole_e::HOST_FRAMES,
       bodyRole_e::PREDICTED},
      {"a death the host's flags bring", [&] { partner->Damage(nullptr, 0, 100000, PF_DEAD); },
       bodyRole_e::HOST_FRAMES, bodyRole_e::HOST_FRAMES, bodyRole_e::HOST_FRAMES},
      {"the local user on player 0", [] { PlayerMgr()->SetClientPlayerID(0, 0); }, bodyRole_e::HOST_FRAMES,
       bodyRole_e::PREDICTED, bodyRole_e::HOST_FRAMES},
      {"the local user back on the partner", [] { PlayerMgr()->SetClientPlayerID(0, PARTNER); },
       bodyRole_e::HOST_FRAMES, bodyRole_e::HOST_FRAMES, bodyRole_e::HOST_FRAMES},
      {"a forced move of the dead body", [&] { partner->CountForcedMove(); }, bodyRole_e::HOST_FRAMES,
       bodyRole_e::HOST_FRAMES, bodyRole_e::HOST_FRAMES},
      {"the host's frame of the new body",
       [&] {
         m_session.Arrive(&frame);
         PlayTic();
       },
       bodyRole_e::PREDICTED, bodyRole_e::HOST_FRAMES, bodyRole_e::HOST_FRAMES},
      // What a tic asks first: its frames play no level here.
      {"a demo played back",
       [] {
         g_demoStore.bPlaying = true;
         qenSkarnObject::UpdateRolesIfMachineChanged();
       },
       bodyRole_e::SIMULATED, bodyRole_e::SIMULATED, bodyRole_e::SIMULATED},
      {"the machine a host", [] {
         SetAuthority(true);
         PlayTic();
       },
       bodyRole_e::SIMULATED, bodyRole_e::SIMULATED, bodyRole_e::SIMULATED},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.step();
    ASSERT_NE(partner->m_pObject, nullptr);
    EXPECT_EQ(partner->m_pObject->Role(), s.own);
    EXPECT_EQ(Player(0)->m_pObject->Role(), s.host);
    EXPECT_EQ(corpse->Role(), s.corpse);
  }
  EXPECT_NE(partner->m_pObject, corpse) << "the frame's new body";
}

}  // namespace
