@ Flash library placed in target RAM by the host and started with the
@ command-block address in r0. It waits for the busy byte, runs the command
@ and stores the result before it clears the busy byte. Position
@ independent; written in the instruction subset that every supported core
@ runs. The flash macro is driven through its sequencer registers at
@ FLASH_SEQUENCER (address, data, command, status: bit 0 busy, bit 1 error). The image is padded to
@ IMAGE_SIZE bytes so that it has the size the device table plans for.
@
@ Command block: +0 busy, +1 command, +4/+8/+12 arguments, +16 result;
@ the library keeps the write unit of the last Init in the reserved word +20.

    .syntax unified
    .thumb
    .text
    .global flash_library_start

    .equ SEQ_ADDRESS, 0x00
    .equ SEQ_DATA, 0x04
    .equ SEQ_COMMAND, 0x08
    .equ SEQ_STATUS, 0x0C
    .equ SEQ_ERASE, 0x20
    .equ SEQ_PROGRAM, 0x40

    .thumb_func
flash_library_start:
    movs r4, r0                 @ r4: command block
    ldr r7, sequencer           @ r7: flash sequencer
    movs r0, #0
    str r0, [r4, #16]
wait_command:
    ldrb r0, [r4, #0]
    cmp r0, #0
    beq wait_command
    ldrb r0, [r4, #1]
    ldr r1, [r4, #4]
    ldr r2, [r4, #8]
    ldr r3, [r4, #12]
    cmp r0, #1
    beq command_init
    cmp r0, #2
    beq command_uninit
    cmp r0, #5
    beq command_erase
    cmp r0, #6
    beq command_write
    movs r0, #1                 @ unknown command
    b command_done

command_init:                   @ r1 area start, r2 write unit
    cmp r2, #0
    beq init_refused
    str r2, [r4, #20]
    movs r0, #0
    b command_done
init_refused:
    movs r0, #2
    b command_done

command_uninit:
    movs r0, #0
    str r0, [r4, #20]
    b command_done

command_erase:                  @ r1 block address
    str r1, [r7, #SEQ_ADDRESS]
    movs r0, #SEQ_ERASE
    str r0, [r7, #SEQ_COMMAND]
    bl wait_sequencer
    b command_done

command_write:                  @ r1 target, r2 byte count, r3 data buffer
    ldr r5, [r4, #20]
    cmp r5, #0
    beq write_not_ready
write_unit_loop:
    cmp r2, #0
    beq write_ok
    movs r6, #0                 @ offset in this write unit
write_word_loop:
    str r1, [r7, #SEQ_ADDRESS]
    ldr r0, [r3, r6]
    str r0, [r7, #SEQ_DATA]
    movs r0, #SEQ_PROGRAM
    str r0, [r7, #SEQ_COMMAND]
    bl wait_sequencer
    cmp r0, #0
    bne command_done
    adds r1, r1, #4
    adds r6, r6, #4
    cmp r6, r5
    blo write_word_loop
    adds r3, r3, r5
    subs r2, r2, r5
    bhs write_unit_loop
write_ok:
    movs r0, #0
    b command_done
write_not_ready:
    movs r0, #3

command_done:                   @ r0 result
    str r0, [r4, #16]
    movs r0, #0
    strb r0, [r4, #0]
    b wait_command

    .thumb_func
wait_sequencer:                 @ r0 := 0 when the sequencer ended without error
    ldr r0, [r7, #SEQ_STATUS]
    lsrs r0, r0, #1             @ busy into carry
    bcs wait_sequencer
    lsls r0, r0, #31            @ only the error bit stays
    bx lr

    .balign 4
sequencer:
    .word FLASH_SEQUENCER

    .space IMAGE_SIZE - (. - flash_library_start)
