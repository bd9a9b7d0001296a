#pragma once
// Database errors turned into the suite's messages, and the "PK_" field
// conventions of the suite's database classes.
#include <string>

#include "base/program_args.hpp"
#include "tabexe/tabexe_context.hpp"

namespace tavo {

// Recognises the error by the markers in its text and writes the matching
// messages to the run log (several may match). For the maintenance-lock
// marker it looks up, in the product database, who locked it and why. Never
// fails; always returns true.
bool trataErro(const std::string& text, const TabExeContext& ctx);

// The product database of the current year: retornaCaminho("B") + "TAVO" +
// Ano + ".FDB".
std::string bancoDoExercicio(const TabExeContext& ctx);

// The field rules the suite's query classes apply: a field named "PK_..." (or
// "DB") is never required, and a "PK_..." field is left out of update keys.
// Both adjustments are skipped with "design" as the second argument unless
// the third is "ignorapk".
struct FieldRules {
    bool required = false;
    bool inUpdateKey = false;
};
bool pkConventionsApply(const ProgramArguments& args);
FieldRules applyPkConventions(const std::string& fieldName, FieldRules declared, const ProgramArguments& args);

}  // namespace tavo
