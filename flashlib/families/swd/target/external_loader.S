@ External-memory loader placed in target RAM by the host and started with
@ the address of the caller's flash library in r0 and the command-block
@ address in r1. The library begins with a table of six words, the offsets
@ from its start of its Thumb functions Initialize, EraseSector, EraseChip,
@ ProgramData, Uninitialize and ReadData; each takes the three parameters in
@ r0-r2 and returns its value in r0. The loader waits for the busy byte,
@ calls the function of the command code (1 to 6), stores its return value
@ and clears the busy byte. Position independent.
@
@ Command block: +0 busy, +1 command, +4/+8/+12 parameters, +20 return value.

    .syntax unified
    .thumb
    .text
    .global external_loader_start

    .thumb_func
external_loader_start:
    movs r4, r0                 @ r4: library
    movs r5, r1                 @ r5: command block
wait_command:
    ldrb r0, [r5, #0]
    cmp r0, #0
    beq wait_command
    ldrb r3, [r5, #1]
    subs r3, r3, #1
    cmp r3, #5
    bhi unknown_command
    lsls r3, r3, #2
    ldr r3, [r4, r3]            @ offset of the function
    adds r3, r3, r4
    movs r0, #1
    orrs r3, r0                 @ Thumb state
    ldr r0, [r5, #4]
    ldr r1, [r5, #8]
    ldr r2, [r5, #12]
    blx r3
    b command_done
unknown_command:
    movs r0, #0
    mvns r0, r0
command_done:
    str r0, [r5, #20]
    movs r0, #0
    strb r0, [r5, #0]
    b wait_command
