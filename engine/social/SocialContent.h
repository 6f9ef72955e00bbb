#pragma once
// Platform content and invitation services. No platform of this program offers them:
// saves go to files and invitations arrive through the lobby's join listener, so both
// keep these default answers.

class qenSocialContentManager {
 public:
  virtual ~qenSocialContentManager() = default;
  virtual bool IsAvailable() const { return false; }
};

class qenSocialInvitationMgr {
 public:
  virtual ~qenSocialInvitationMgr() = default;
  virtual bool HasInvitation() const { return false; }
};
