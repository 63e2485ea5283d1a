#pragma once

#include <memory>

#include "api/AbstractProt.h"

class TaskManager;

// The engine of the common boot-mode entry: it connects with the generic boot
// protocol, learns from the device which family answers, and forwards every
// operation to that family's engine.
class Prot_Generic : public AbstractProt {
public:
    Prot_Generic(const FlashSession* session, std::unique_ptr<TaskManager> tasks);
    ~Prot_Generic() override;

#include "api/ProtOperations.inc"
#include "api/ProtWriteOperations.inc"
    u32 BootCommand(u32 command, u32 parameter) override;

    AbstractProt* GetFamilyEngine() const { return family_.get(); }
    u8 GetReportedBootCode() const { return bootCode_; }

private:
    // A new family engine for a device protocol code of a parameter file.
    AbstractProt* _CreateProtFromProtocol(u32 deviceProtocol, const FlashSession& session) const;
    template <class Call>
    u32 Forward(Call&& call);

    const FlashSession* session_;
    std::unique_ptr<TaskManager> tasks_;
    std::unique_ptr<AbstractProt> family_;
    u8 bootCode_ = 0;
};
