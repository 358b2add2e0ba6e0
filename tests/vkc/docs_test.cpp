// Every example of the language reference (docs/language.md, blocks marked vks) compiles as shown.
#include <fstream>

#include "helpers.h"

namespace vk::vkc::test {
namespace {

// Collects the lines between a vks fence and its closing fence and compiles them as one script.
// Blocks with other marks are skipped.
TEST(DocsTest, EveryExampleCompiles) {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/docs/language.md");
  ASSERT_TRUE(in) << "docs/language.md";
  std::string line, block;
  bool inside = false;
  int count = 0, first_line = 0, n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!inside && line == "```vks") {
      inside = true;
      block.clear();
      // Compiler messages count lines within the block, so the failure text adds where the block
      // starts in the document.
      first_line = n + 1;
    } else if (inside && line == "```") {
      inside = false;
      ++count;
      Compiled c = CompileSource(block);
      EXPECT_TRUE(c.ok) << "example at docs/language.md:" << first_line << "\n" << c.messages;
    } else if (inside) {
      block += line + "\n";
    }
  }
  // Without a minimum, a changed fence mark would match no block and the test would pass having
  // compiled nothing.
  EXPECT_GE(count, 15);
}

}  // namespace
}  // namespace vk::vkc::test
