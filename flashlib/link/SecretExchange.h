#pragma once

#include "link/AbstractDriver.h"

// Keeps a link's log from showing the bytes of the exchanges made while it
// lives: ID codes, passwords and keys, sent or read back.
class SecretExchange {
public:
    explicit SecretExchange(AbstractDriver* link) : link_(link) { link_->SetSecretExchange(true); }
    ~SecretExchange() { link_->SetSecretExchange(false); }
    SecretExchange(const SecretExchange&) = delete;
    SecretExchange& operator=(const SecretExchange&) = delete;

private:
    AbstractDriver* link_;
};
