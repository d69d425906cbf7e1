// Protocol definition files (*.EXT) as anything may have written them, and QX.DEF, the answers
// kept about them: neither may crash or read past its input, the row a definition gives always
// fits its fields, and the answers read back from their own text are the same answers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "xfer/definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  xfer::DefinitionFile file;
  if (xfer::parseProtocolDefinition(text, file.def)) {
    file.path = "./FUZZ.EXT";
    file.program = "/usr/bin/prog";
    const config::ProtocolDef row = file.row();
    if (std::memchr(row.name, 0, sizeof row.name) == nullptr ||
        std::memchr(row.receiveCmd1, 0, sizeof row.receiveCmd1) == nullptr ||
        std::memchr(row.sendCmd1, 0, sizeof row.sendCmd1) == nullptr ||
        std::memchr(row.autoReceive, 0, sizeof row.autoReceive) == nullptr)
      std::abort();
    (void)xfer::visibleText(text);
    // An answer about it reads back as the same answer.
    xfer::DefinitionAnswers answers;
    answers.answer(file, xfer::Verdict::kAccepted);
    if (xfer::DefinitionAnswers::parse(answers.text()).verdictFor(file) != xfer::Verdict::kAccepted)
      std::abort();
  }
  const xfer::DefinitionAnswers answers = xfer::DefinitionAnswers::parse(text);
  const std::string again = answers.text();
  if (xfer::DefinitionAnswers::parse(again).text() != again) std::abort();
  return 0;
}
