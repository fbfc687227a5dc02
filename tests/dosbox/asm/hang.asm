; HANG.COM: never ends and never asks for a key.

        cpu     386
        org     100h

start:
        jmp     start
