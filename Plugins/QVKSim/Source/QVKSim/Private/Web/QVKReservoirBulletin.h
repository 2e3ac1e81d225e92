#pragma once
// The river forecast centre's reservoir storage bulletin: how its text is read, and the request
// behind a service interface so that the loader does not depend on the web layer (tests and a
// machine without network install their own service).

#include "Site/QVKFetchRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The bulletin's path on the forecast centre's web site.
inline constexpr const char* ReservoirBulletinPath = "/awipsProducts/RNORR6RSA.php";

// bAny: at least one reservoir row was read; storage: bulletin reservoir name -> thousand
// acre-feet; asOf: the bulletin's "as of" text, empty when not found.
using FQVKReservoirBulletinCallback =
    std::function<void(bool bAny, const TQVKTextMap<float>& storage, const std::string& asOf)>;

struct FQVKReservoirBulletin {
  bool bAny = false;
  TQVKTextMap<float> Storage;
  std::string AsOf;
};

// Reads an answer of the bulletin request; any status but 200 gives nothing.
FQVKReservoirBulletin ReadReservoirBulletin(int32_t status, std::string_view body);

class IQVKReservoirBulletinService {
public:
  virtual ~IQVKReservoirBulletinService() = default;
  // Asks for the bulletin once; `callback` runs exactly once, on the game thread.
  virtual void Request(FQVKReservoirBulletinCallback callback) = 0;
};

// The service that RequestReservoirBulletin uses; null removes it.
void SetReservoirBulletinService(std::shared_ptr<IQVKReservoirBulletinService> service);

// One request of the bulletin. Without a service the callback gets (false, empty, empty) on the
// next pass of the game thread's posted work.
void RequestReservoirBulletin(FQVKReservoirBulletinCallback callback);
