#pragma once
// The receiver's key table as the intake reads it: an immutable snapshot of the per-account
// keys, replaced as a whole (atomically) on every change, so that a reader on any thread keeps
// a consistent table for as long as it holds the snapshot.
#include <functional>
#include <memory>
#include <string>

#include "platform/snapshot.h"
#include "store/core/account_keys.h"

class Key_Table {
  public:
    std::shared_ptr<const Account_Keys> Snapshot() const { return current_.Current(); }

    void Publish(Account_Keys keys) { current_.Publish(std::move(keys)); }

    // Applies change to a copy of the current keys; when it returns true, writes the copy to the
    // key file at path and publishes it once written. Returns 0 (also when change made no
    // change) or the errno of the write, in which case the table and the file stay as they were.
    int Change(const std::string& path, const std::function<bool(Account_Keys&)>& change);

  private:
    platform::Snapshot<Account_Keys> current_;
};
