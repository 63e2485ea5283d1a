#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/core/Types.h"
#include "image/Crypto.h"

// Keeps one secret (a password, a key) encrypted in memory under a random
// key that exists only inside its own cipher, so that the plain secret is
// present only while a caller reads it.
class SecuredData {
public:
    SecuredData();
    virtual ~SecuredData();

    void Write(const u8* bytes, u64 length);
    void Write(const std::vector<u8>& bytes);
    void Write(const std::string& text);
    void Read(std::vector<u8>& bytes);
    void Read(std::string& text);

protected:
    std::vector<u8> content;  // the secret, encrypted
    std::unique_ptr<AbstractCipherCTR> cipher;
};
