#pragma once
// What becomes of an output being written when the run is interrupted.

namespace dwc {

// Makes SIGINT, SIGTERM and SIGHUP, wherever they end the run, first remove
// the temporary of the output being written (the output itself stays as it
// was) and the DSP split's temporary image that objcopy reads; the program
// then ends by the signal as it would have. A signal the program was started
// with ignored (as nohup starts it) stays ignored. On Windows the system
// removes an output's temporary itself, whatever ends the process (Ctrl-C,
// the console closed, the process ended from outside); the DSP split's image,
// which objcopy must open, stays when the run is ended while objcopy runs.
void removeTemporariesWhenInterrupted();

}  // namespace dwc
