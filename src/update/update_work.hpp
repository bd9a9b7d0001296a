#pragma once
// What a scheduled run does between its set-up and its clean-up: build the
// module list and check for (and fetch) updates. The update engine supplies
// it; the service only frames it. Every operation may throw: the run frame
// cleans up and passes the error on.
namespace tavo {

class UpdateWork {
public:
    virtual ~UpdateWork() = default;
    virtual void disconnectDatabase() = 0;                   // before and after the work
    virtual void createModuleList() = 0;                     // the run's module list
    virtual void carregaModulos() = 0;                       // fill it
    // Check, and download what is newer. True when something was marked.
    virtual bool verificaAtualizacoes(bool automatico) = 0;
    virtual void freeModuleList() = 0;                       // on every path
};

}  // namespace tavo
