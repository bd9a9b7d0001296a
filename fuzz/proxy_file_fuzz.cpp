// Arbitrary bytes as proxi.txt: read in groups of seven lines, whatever the
// line ends and the character set; the fields hold single trimmed lines.
#include "fuzz_support.hpp"
#include "service/settings_reload.hpp"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ServiceSettings s;
    aplicaProxi(s, fuzz::asText(data, size));
    for (const std::string* field : {&s.NOME_SERVIDOR_PROX, &s.PORTA_SERVIDOR_PROX, &s.USUARIO_SERVIDOR_PROX, &s.SENHA_SERVIDOR_PROX})
        if (field->find_first_of("\r\n") != std::string::npos) std::abort();
    return 0;
}
