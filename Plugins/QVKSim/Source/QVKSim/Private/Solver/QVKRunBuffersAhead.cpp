#include "Solver/QVKRunBuffersAhead.h"

#include "Platform/Tasks/QVKFreshPages.h"

#include <algorithm>

FQVKRunBuffersAhead::FQVKRunBuffersAhead(std::vector<FMake> makes)
    : Makes(std::move(makes)), Made(Makes.size()),
      Done(std::make_unique<std::atomic<bool>[]>(Makes.size())) {
  // In the order they are asked for, so that each is there when it is; on two threads, taking
  // turns, as putting fresh pages in place on one thread took longer than the run start it runs
  // beside.
  for (size_t t = 0; t < Making.size(); ++t) {
    Making[t].emplace([this, t] {
      for (size_t k = t; k < Makes.size(); k += Making.size()) {
        MakeOne(k);
      }
    });
  }
}

void FQVKRunBuffersAhead::MakeOne(size_t k) {
  const FMake& m = Makes[k];
  // A buffer of zeros is a fresh mapping, which reads as zero: it only needs its pages.
  const bool bZeros = m.bFilled && std::all_of(m.Value.begin(), m.Value.end(),
                                               [](uint8_t byte) { return byte == 0; });
  qvk::FComputeBufferRef b = bZeros ? qvk::FComputeBuffer::Create(m.Name, m.Element, m.Count)
                                    : qvk::FComputeBuffer::CreateForWriting(m.Name, m.Element,
                                                                            m.Count);
  if (b) {
    if (m.bFilled && !bZeros) {
      qvk::FillBufferElements(b->RawData(), m.Value.data(), qvk::ElementBytes(m.Element),
                              b->Count());
    } else {
      qvk::TouchPages(b->RawData(), static_cast<size_t>(b->Bytes()));
    }
    Made[k] = std::move(b);
  }
  Done[k].store(true);
  Done[k].notify_all();
}

FQVKRunBuffersAhead::~FQVKRunBuffersAhead() = default;

void FQVKRunBuffersAhead::StartLook(std::vector<uintptr_t> key, std::weak_ptr<const void> owner,
                                    std::function<size_t()> look) {
  if (Looking) {
    return;
  }
  LookKey = std::move(key);
  LookOwner = std::move(owner);
  Looking.emplace([this, look = std::move(look)] { LookOutcome = look(); });
}

std::optional<size_t> FQVKRunBuffersAhead::TakeLook(const std::vector<uintptr_t>& key) const {
  if (!Looking || key != LookKey) {
    return std::nullopt;
  }
  Looking->Wait();
  if (LookOwner.expired()) {
    return std::nullopt;
  }
  return LookOutcome;
}

qvk::FComputeBufferRef FQVKRunBuffersAhead::Take(const std::string& name,
                                                 qvk::EBufferElement element, uint64_t count,
                                                 bool bFilled,
                                                 const std::array<uint8_t, 16>& value) {
  const uint32_t valueBytes = qvk::ElementBytes(element);
  for (size_t k = 0; k < Makes.size(); ++k) {
    const FMake& m = Makes[k];
    if (m.Name == name && m.Element == element && m.Count == count && m.bFilled == bFilled &&
        (!bFilled || std::memcmp(m.Value.data(), value.data(), valueBytes) == 0)) {
      Done[k].wait(false);
      return std::move(Made[k]);
    }
  }
  return nullptr;
}
