/*
 * Turns the plain-text storage bulletin into a map from reservoir name to storage, and hands
 * requests for it to the installed service. Reading cuts the body into lines and each line into
 * blank-separated fields; the first field with a decimal point tells a reservoir row from other
 * text. The service is a shared pointer behind a mutex, so it can be replaced between requests.
 */
#include "Web/QVKReservoirBulletin.h"

#include "Platform/Core/QVKText.h"
#include "Platform/Tasks/QVKTasks.h"

#include <cctype>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

constexpr std::string_view AsOfMarker = "STORAGE IN MAJOR RESERVOIRS AS OF";

std::mutex ServiceLock;
std::shared_ptr<IQVKReservoirBulletinService> Service;

// The pieces are views into `body`, which must outlive them. Empty pieces are dropped, so "\r\n"
// yields no extra line, and the pass at i == size closes a last line that has no newline.
std::vector<std::string_view> Lines(std::string_view body) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == '\n' || body[i] == '\r') {
      if (i > start) {
        lines.push_back(body.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  return lines;
}

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  std::string current;
  for (const char c : line) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!current.empty()) {
        fields.push_back(std::move(current));
        current.clear();
      }
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) {
    fields.push_back(std::move(current));
  }
  return fields;
}

// An optional sign, then digits with at most one point, and at least one digit.
bool IsDecimal(std::string_view s) {
  size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  int points = 0;
  int digits = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '.') {
      ++points;
    } else if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      ++digits;
    } else {
      return false;
    }
  }
  return points <= 1 && digits > 0;
}

size_t FindIgnoreCase(std::string_view text, std::string_view what) {
  return qvk::ToLower(text).find(qvk::ToLower(what));
}

} // namespace

FQVKReservoirBulletin ReadReservoirBulletin(int32_t status, std::string_view body) {
  FQVKReservoirBulletin out;
  if (status != 200) {
    return out;
  }
  for (const std::string_view line : Lines(body)) {
    const size_t marker = FindIgnoreCase(line, AsOfMarker);
    if (marker != std::string_view::npos) {
      // One character after the marker is skipped. When the marker ends the line, `from` lies past
      // its end and substr would throw, hence the test below.
      const size_t from = marker + AsOfMarker.size() + 1;
      out.AsOf = from < line.size() ? qvk::Trim(line.substr(from)) : std::string();
    }
    const std::vector<std::string> fields = Fields(qvk::Trim(line));
    // Whole numbers stay in the name: "LAKE 2 10.5 20.0 30.0 40.5" gives first = 2, name "LAKE 2"
    // and storage 40.5, the fourth column counted from `first`.
    size_t first = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].find('.') != std::string::npos && IsDecimal(fields[i])) {
        first = i;
        break;
      }
    }
    if (first < 1 || first >= fields.size() || fields.size() < first + 4) {
      continue;
    }
    double value = 0.0;
    if (!IsDecimal(fields[first + 3]) || !qvk::ParseDouble(fields[first + 3], value) ||
        !std::isfinite(value)) {
      continue;
    }
    const std::vector<std::string> nameParts(fields.begin(),
                                             fields.begin() + static_cast<std::ptrdiff_t>(first));
    out.Storage.Set(qvk::Join(nameParts, " "), static_cast<float>(value));
  }
  out.bAny = !out.Storage.IsEmpty();
  return out;
}

void SetReservoirBulletinService(std::shared_ptr<IQVKReservoirBulletinService> service) {
  const std::lock_guard<std::mutex> lock(ServiceLock);
  Service = std::move(service);
}

void RequestReservoirBulletin(FQVKReservoirBulletinCallback callback) {
  std::shared_ptr<IQVKReservoirBulletinService> service;
  {
    // Only the copy is made under the lock. Request runs outside it, so a service may call
    // SetReservoirBulletinService without deadlock, and the copy keeps the service alive if it is
    // replaced meanwhile.
    const std::lock_guard<std::mutex> lock(ServiceLock);
    service = Service;
  }
  if (service) {
    service->Request(std::move(callback));
    return;
  }
  qvk::GameThread::Post([callback = std::move(callback)] {
    if (callback) {
      callback(false, TQVKTextMap<float>(), std::string());
    }
  });
}
