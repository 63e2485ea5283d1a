#pragma once

#include <cstdint>

// Option-setting words of the MRAM devices: what a download's MRAM list
// changes in them.

// At the download close: whether the MRAM list writes the start-up bank
// register that applies with a value other than the target's; sets the
// bank-select flag.
uint32_t CheckCahngeDUALSEL_BANKSEL();
uint32_t GetBankSelChangeState();
void ClrBankmdBankselChaneFlg();
