#pragma once
// The error of device sync, shared with the link to the devices: a kind and a detail; `text()`
// is what the user reads.

#include "platform/wire/sync_transport.h"

namespace reko {

using SyncError = sync_transport::SyncError;
template <class T>
using SyncResult = sync_transport::SyncResult<T>;

}  // namespace reko
