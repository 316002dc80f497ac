#pragma once
// The fenced blocks of a markdown page, with the words of their opening fence
// ("```sh norun": language "sh", words {"norun"}) and the section they are in;
// the pages of the manual: the README and doc/*.md beside it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace librarytest {

struct ReadmeBlock {
  std::string Page;      // the path of its page
  int Line = 0;          // of the opening fence, from 1
  std::string Section;   // the "# " or "## " heading above it
  std::string Language;  // the first word after the fence
  std::vector<std::string> Words;
  std::string Text;  // the lines inside, the fence's indent taken off

  bool Has(const std::string& Word) const {
    return std::find(Words.begin(), Words.end(), Word) != Words.end();
  }
};

inline std::vector<std::string> SplitWords(const std::string& Text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = Text.find_first_not_of(" \t", at)) != std::string::npos) {
    const size_t end = Text.find_first_of(" \t", at);
    words.push_back(Text.substr(at, end - at));
    at = end;
  }
  return words;
}

inline std::vector<ReadmeBlock> ReadmeBlocks(const std::string& Path) {
  std::ifstream in(Path);
  std::vector<ReadmeBlock> blocks;
  std::string line, section;
  ReadmeBlock* open = nullptr;
  size_t indent = 0;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t first = line.find_first_not_of(' ');
    const bool fence = first != std::string::npos && line.compare(first, 3, "```") == 0;
    if (open) {
      if (fence && line.find_first_not_of(" `") == std::string::npos) {
        open = nullptr;
        continue;
      }
      open->Text += (line.size() > indent ? line.substr(indent) : std::string()) + "\n";
      continue;
    }
    if (line.rfind("## ", 0) == 0) section = line.substr(3);
    if (line.rfind("# ", 0) == 0) section = line.substr(2);
    if (!fence) continue;
    std::vector<std::string> words = SplitWords(line.substr(first + 3));
    ReadmeBlock block;
    block.Page = Path;
    block.Line = number;
    block.Section = section;
    if (!words.empty()) {
      block.Language = words.front();
      block.Words.assign(words.begin() + 1, words.end());
    }
    blocks.push_back(block);
    open = &blocks.back();
    indent = first;
  }
  return blocks;
}

// The README first, then doc/*.md in name order.
inline std::vector<std::string> ManualPages(const std::string& Readme) {
  std::vector<std::string> pages;
  const std::filesystem::path doc = std::filesystem::path(Readme).parent_path() / "doc";
  if (std::filesystem::is_directory(doc))
    for (const auto& entry : std::filesystem::directory_iterator(doc))
      if (entry.path().extension() == ".md") pages.push_back(entry.path().string());
  std::sort(pages.begin(), pages.end());
  pages.insert(pages.begin(), Readme);
  return pages;
}

// The blocks of every page of the manual.
inline std::vector<ReadmeBlock> ManualBlocks(const std::string& Readme) {
  std::vector<ReadmeBlock> blocks;
  for (const std::string& page : ManualPages(Readme)) {
    std::vector<ReadmeBlock> more = ReadmeBlocks(page);
    blocks.insert(blocks.end(), more.begin(), more.end());
  }
  return blocks;
}

}  // namespace librarytest
