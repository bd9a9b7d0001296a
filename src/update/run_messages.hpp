#pragma once
// The run log's headline texts: a person reads a run's outcome by them, and so
// does --status when it sums up the saved run logs. Defined once here.
#include <string>
#include <string_view>

namespace tavo {

inline constexpr std::string_view kFalhaVerificacao =
    "Ocorreram problemas e a Verificação de Atualização não foi Realizada!";
inline constexpr std::string_view kFalhaDownload = "Ocorreram problemas e o Download não foi Realizado!";
inline constexpr std::string_view kOperacaoCancelada = "Operação Cancelada!";
inline constexpr std::string_view kNenhumaAtualizacao = "Nenhuma Atualização no Momento...";
inline constexpr std::string_view kFimAtualizacao = "Fim da Atualização!";
inline constexpr std::string_view kNaoAtualizado = "Não foi possível atualizar ";

// What one saved run log says about its run(s).
struct RunLogOutcome {
    bool failed = false;        // a failure headline is in it
    std::string failure;        // that headline and the "Erro:" line after it, when there is one
    bool nothingNew = false;    // the check found nothing newer
    int available = -1;         // files the check marked (-1: not said)
    int notUpdated = 0;         // files that kept their old copy
    bool downloadEnded = false; // the download loop reached its end
};

// Reads a run log's text (UTF-8, any line ends). Never fails: a text it does
// not recognise yields an outcome with nothing set.
RunLogOutcome readRunLogOutcome(std::string_view text);

}  // namespace tavo
