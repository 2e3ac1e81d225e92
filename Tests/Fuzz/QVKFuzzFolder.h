#pragma once
// A folder of sound files for one fuzz process. Each input replaces one of its files (the first
// byte picks which, the rest is the content), the reader under test reads the folder, and the
// sound file is put back. A name absent from the sound folder is added by the input and removed
// again. With QVK_FUZZ_WRITE_SEEDS=<folder> set, the sound files are also written there as seed
// inputs, one per file, to refresh the corpus when the example changes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qvk::fuzz {

class FFuzzFolder {
public:
  // Remembers the files `names` of `folder` as they are now.
  void Remember(const std::string& folder, const std::vector<std::string>& names) {
    Folder = folder;
    Files.clear();
    for (const std::string& name : names) {
      FFile file;
      file.Name = name;
      std::ifstream in(Path(name), std::ios::binary);
      if (in) {
        file.Sound =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      Files.push_back(std::move(file));
    }
    if (const char* seeds = std::getenv("QVK_FUZZ_WRITE_SEEDS")) {
      WriteSeeds(seeds);
    }
  }

  const std::string& GetFolder() const { return Folder; }

  // Writes the input over the file it picks; false for an empty input.
  bool Replace(const uint8_t* data, size_t size) {
    if (size == 0 || Files.empty()) {
      return false;
    }
    Current = data[0] % Files.size();
    Write(Files[Current].Name, reinterpret_cast<const char*>(data + 1), size - 1);
    return true;
  }

  void Restore() {
    if (Current >= Files.size()) {
      return;
    }
    const FFile& file = Files[Current];
    if (file.Sound) {
      Write(file.Name, file.Sound->data(), file.Sound->size());
    } else {
      std::error_code ec;
      std::filesystem::remove_all(Path(file.Name), ec);
    }
    Current = Files.size();
  }

private:
  struct FFile {
    std::string Name;
    std::optional<std::string> Sound; // empty: absent from the sound folder
  };

  std::string Path(const std::string& name) const { return Folder + "/" + name; }

  void Write(const std::string& name, const char* bytes, size_t size) const {
    std::FILE* file = std::fopen(Path(name).c_str(), "wb");
    if (!file) {
      std::fprintf(stderr, "The fuzz folder file %s cannot be written.\n", Path(name).c_str());
      std::abort();
    }
    const size_t wrote = size == 0 ? 0 : std::fwrite(bytes, 1, size, file);
    if (std::fclose(file) != 0 || wrote != size) {
      std::fprintf(stderr, "The fuzz folder file %s was not written whole.\n", Path(name).c_str());
      std::abort();
    }
  }

  void WriteSeeds(const std::string& dir) const {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (size_t i = 0; i < Files.size(); ++i) {
      if (!Files[i].Sound) {
        continue;
      }
      std::ofstream out(dir + "/" + Files[i].Name, std::ios::binary | std::ios::trunc);
      out.put(static_cast<char>(i));
      out << *Files[i].Sound;
    }
  }

  std::string Folder;
  std::vector<FFile> Files;
  size_t Current = std::numeric_limits<size_t>::max(); // no file replaced
};

} // namespace qvk::fuzz
