// The main of a fuzz target's seed replay: LLVMFuzzerTestOneInput once on
// every file of the folders (or the files) named, without libFuzzer, so that
// the ordinary builds run the seeds as a test. A crash, a sanitizer's report
// or an abort of the target fails the run; the input's name is printed before
// it runs. Like the test programs, it runs under a fresh VELKOR_ROOT.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
// Only some targets have one.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* Argc, char*** Argv);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string root = (fs::temp_directory_path() / "velkor-fuzz-XXXXXX").string();
  if (!mkdtemp(root.data())) {
    perror("mkdtemp");
    return 1;
  }
  setenv("VELKOR_ROOT", root.c_str(), 1);
  // Its own home too: nothing reaches the home of whoever runs the tests.
  const std::string home = root + "/home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  for (const auto& [name, below] :
       {std::pair<const char*, const char*>{"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_STATE_HOME", "/.local/state"},
        {"XDG_CACHE_HOME", "/.cache"}})
    setenv(name, (home + below).c_str(), 1);
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (fs::is_directory(argv[i])) {
      for (const auto& entry : fs::directory_iterator(argv[i]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.emplace_back(argv[i]);
    }
  }
  std::sort(files.begin(), files.end());
  int rc = files.empty() ? 1 : 0;
  if (files.empty()) std::fprintf(stderr, "no inputs\n");
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      rc = 1;
      break;
    }
    // A buffer of exactly the input's size: a read past its end is caught.
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    std::printf("%s\n", file.filename().c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  if (rc == 0) std::printf("%zu inputs\n", files.size());
  std::error_code ec;
  fs::remove_all(root, ec);
  return rc;
}
