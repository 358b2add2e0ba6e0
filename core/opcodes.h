// The opcode table: one row per opcode (code, name, mnemonic, operands, effect), the single source
// from which the interpreter's dispatch, the assembler, the disassembler and the trace are made.
#pragma once

// Operand signatures (operands in the order they follow the 16-bit opcode):
//   NONE   no operands
//   INT    i32 integer
//   FLOAT  i32 float bits
//   BYTES  i16 n, n raw bytes
//   VAR    flags, hash, i16 hint (variable access)
//   REL    rel: i32 displacement from the end of the operand
//   TABLE  i16 n, n x rel (each displacement measured from the end of its entry)
//   CALL   hash, i32 call-target cache, i16 argc
//   SYS    hash, i16 argc
//   TYPES  i16 n, n type bytes
//   LINE   i16 line number
//
// VK_OPCODE(code, NAME, mnemonic, SIGNATURE, effect)
#define VK_OPCODE_TABLE(X) \
  X(0x0100, MUL_I, "mul_i", NONE, "l = l * r (integers)") \
  X(0x0101, MUL_F, "mul_f", NONE, "l = l * r (floats)") \
  X(0x0108, DIV_I, "div_i", NONE, "l = l / r truncating; r = 0 gives l * 10000") \
  X(0x0109, DIV_F, "div_f", NONE, "l = l / r; r = 0.0 is taken as 0.00001") \
  X(0x0110, MOD_I, "mod_i", NONE, "l = l % r (sign of l); r = 0 gives 0") \
  X(0x0118, ADD_I, "add_i", NONE, "l = l + r (integers)") \
  X(0x0119, ADD_F, "add_f", NONE, "l = l + r (floats)") \
  X(0x011A, ADD_S, "add_s", NONE, "pop both strings, push their concatenation") \
  X(0x0120, SUB_I, "sub_i", NONE, "l = l - r (integers)") \
  X(0x0121, SUB_F, "sub_f", NONE, "l = l - r (floats)") \
  X(0x0128, SHR, "shr", NONE, "l = l >> (r & 31), arithmetic") \
  X(0x0130, SHL, "shl", NONE, "l = l << (r & 31)") \
  X(0x0138, LE_I, "le_i", NONE, "l = l <= r ? 1 : 0 (integers)") \
  X(0x0139, LE_F, "le_f", NONE, "l = l <= r ? 1 : 0 (floats)") \
  X(0x013A, LE_S, "le_s", NONE, "pop both, push a <= b ignoring case ? 1 : 0") \
  X(0x0140, LT_I, "lt_i", NONE, "l = l < r ? 1 : 0 (integers)") \
  X(0x0141, LT_F, "lt_f", NONE, "l = l < r ? -1 : 0 (floats)") \
  X(0x0142, LT_S, "lt_s", NONE, "pop both, push a < b ignoring case ? 1 : 0") \
  X(0x0148, GE_I, "ge_i", NONE, "l = l >= r ? -1 : 0 (integers)") \
  X(0x0149, GE_F, "ge_f", NONE, "l = l >= r ? -1 : 0 (floats)") \
  X(0x014A, GE_S, "ge_s", NONE, "pop both, push a >= b ignoring case ? 1 : 0") \
  X(0x0150, GT_I, "gt_i", NONE, "l = l > r ? 1 : 0 (integers)") \
  X(0x0151, GT_F, "gt_f", NONE, "l = l > r ? 1 : 0 (floats)") \
  X(0x0152, GT_S, "gt_s", NONE, "pop both, push a > b ignoring case ? 1 : 0") \
  X(0x0158, EQ_I, "eq_i", NONE, "l = l == r ? 1 : 0 (integers)") \
  X(0x0159, EQ_F, "eq_f", NONE, "l = l == r ? 1 : 0 (floats)") \
  X(0x015A, EQ_S, "eq_s", NONE, "pop both, push a == b ignoring case ? 1 : 0") \
  X(0x015B, EQ_AI, "eq_ai", NONE, "pop both arrays, push same object ? 1 : 0") \
  X(0x015C, EQ_AF, "eq_af", NONE, "pop both arrays, push same object ? 1 : 0") \
  X(0x015D, EQ_AS, "eq_as", NONE, "pop both arrays, push same object ? 1 : 0") \
  X(0x0160, NE_I, "ne_i", NONE, "l = l != r ? 1 : 0 (integers)") \
  X(0x0161, NE_F, "ne_f", NONE, "l = l != r ? 1 : 0 (floats)") \
  X(0x0162, NE_S, "ne_s", NONE, "pop both, push a != b ignoring case ? 1 : 0") \
  X(0x0163, NE_AI, "ne_ai", NONE, "pop both arrays, push different objects ? 1 : 0") \
  X(0x0164, NE_AF, "ne_af", NONE, "pop both arrays, push different objects ? 1 : 0") \
  X(0x0165, NE_AS, "ne_as", NONE, "pop both arrays, push different objects ? 1 : 0") \
  X(0x0168, XOR, "xor", NONE, "l = l ^ r") \
  X(0x0170, LAND, "land", NONE, "l = (l && r) ? 1 : 0") \
  X(0x0178, LOR, "lor", NONE, "l = (l || r) ? 1 : 0") \
  X(0x0180, AND, "and", NONE, "l = l & r") \
  X(0x0188, OR, "or", NONE, "l = l | r") \
  X(0x0190, LNOT, "lnot", NONE, "top = !top (integer)") \
  X(0x0191, NOP, "nop", NONE, "nothing") \
  X(0x01A8, NOP_A8, "nop_a8", NONE, "nothing") \
  X(0x01A9, NOP_A9, "nop_a9", NONE, "nothing") \
  X(0x0198, NOT, "not", NONE, "top = ~top") \
  X(0x01A0, NEG_I, "neg_i", NONE, "top = -top (integer)") \
  X(0x01A1, NEG_F, "neg_f", NONE, "top = -top (float)") \
  X(0x01B0, SET_I, "set_i", VAR, "var = top as integer (a float is truncated); keep top") \
  X(0x01B1, SET_F, "set_f", VAR, "var = top as float (an integer is converted); keep top") \
  X(0x01B2, SET_S, "set_s", VAR, "var = top string, shared; keep top") \
  X(0x01B3, SET_AI, "set_ai", VAR, "var = top integer array, shared; keep top") \
  X(0x01B4, SET_AF, "set_af", VAR, "var = top float array, shared; keep top") \
  X(0x01B5, SET_AS, "set_as", VAR, "var = top string array, shared; keep top") \
  X(0x01B8, MUL_SET_I, "mul_set_i", VAR, "var *= top; top = result") \
  X(0x01B9, MUL_SET_F, "mul_set_f", VAR, "var *= top (float); top = result") \
  X(0x01C0, DIV_SET_I, "div_set_i", VAR, "var /= top; top 0 gives var * 10000") \
  X(0x01C1, DIV_SET_F, "div_set_f", VAR, "var /= top (float); top 0.0 is taken as 0.00001") \
  X(0x01C8, MOD_SET_I, "mod_set_i", VAR, "var %= top; top 0 leaves var and gives 0") \
  X(0x01D0, ADD_SET_I, "add_set_i", VAR, "var += top; top = result") \
  X(0x01D1, ADD_SET_F, "add_set_f", VAR, "var += top (float); top = result") \
  X(0x01D2, ADD_SET_S, "add_set_s", VAR, "var = var text + top text; top replaced by the new string") \
  X(0x01D8, SUB_SET_I, "sub_set_i", VAR, "var -= top; top = result") \
  X(0x01D9, SUB_SET_F, "sub_set_f", VAR, "var -= top (float); top = result") \
  X(0x01E0, SHL_SET, "shl_set", VAR, "var <<= top & 31; top = result") \
  X(0x01E8, SHR_SET, "shr_set", VAR, "var >>= top & 31; top = result") \
  X(0x01F0, AND_SET, "and_set", VAR, "var &= top; top = result") \
  X(0x01F8, XOR_SET, "xor_set", VAR, "var ^= top; top = result") \
  X(0x0200, OR_SET, "or_set", VAR, "var |= top; top = result") \
  X(0x0210, SET_I_POP, "set_i_pop", VAR, "var = top as integer; pop") \
  X(0x0211, SET_F_POP, "set_f_pop", VAR, "var = top as float; pop") \
  X(0x0212, SET_S_POP, "set_s_pop", VAR, "var = top string; pop") \
  X(0x0213, SET_AI_POP, "set_ai_pop", VAR, "var = top integer array; pop") \
  X(0x0214, SET_AF_POP, "set_af_pop", VAR, "var = top float array; pop") \
  X(0x0215, SET_AS_POP, "set_as_pop", VAR, "var = top string array; pop") \
  X(0x0218, MUL_SET_I_POP, "mul_set_i_pop", VAR, "var *= top; pop") \
  X(0x0219, MUL_SET_F_POP, "mul_set_f_pop", VAR, "var *= top (float); pop") \
  X(0x0220, DIV_SET_I_POP, "div_set_i_pop", VAR, "var /= top; pop") \
  X(0x0221, DIV_SET_F_POP, "div_set_f_pop", VAR, "var /= top (float); pop") \
  X(0x0228, MOD_SET_I_POP, "mod_set_i_pop", VAR, "var %= top; pop") \
  X(0x0230, ADD_SET_I_POP, "add_set_i_pop", VAR, "var += top; pop") \
  X(0x0231, ADD_SET_F_POP, "add_set_f_pop", VAR, "var += top (float); pop") \
  X(0x0232, ADD_SET_S_POP, "add_set_s_pop", VAR, "var = var text + top text; pop") \
  X(0x0238, SUB_SET_I_POP, "sub_set_i_pop", VAR, "var -= top; pop") \
  X(0x0239, SUB_SET_F_POP, "sub_set_f_pop", VAR, "var -= top (float); pop") \
  X(0x0240, SHL_SET_POP, "shl_set_pop", VAR, "var <<= top & 31; pop") \
  X(0x0248, SHR_SET_POP, "shr_set_pop", VAR, "var >>= top & 31; pop") \
  X(0x0250, AND_SET_POP, "and_set_pop", VAR, "var &= top; pop") \
  X(0x0258, XOR_SET_POP, "xor_set_pop", VAR, "var ^= top; pop") \
  X(0x0260, OR_SET_POP, "or_set_pop", VAR, "var |= top; pop") \
  X(0x0270, ESET_I, "eset_i", VAR, "element = value bits (indices above the value); keep value") \
  X(0x0271, ESET_F, "eset_f", VAR, "element = value bits; keep value") \
  X(0x0272, ESET_S, "eset_s", VAR, "element = value string, shared; keep value") \
  X(0x0278, EMUL_I, "emul_i", VAR, "element *= value; value = result") \
  X(0x0279, EMUL_F, "emul_f", VAR, "element *= value bits read as integer") \
  X(0x0280, EDIV_I, "ediv_i", VAR, "element /= value; value 0 gives element * 10000") \
  X(0x0281, EDIV_F, "ediv_f", VAR, "element /= value (float); 0.0 gives element * 10000.0") \
  X(0x0288, EMOD_I, "emod_i", VAR, "element %= value; value 0 makes the element 0") \
  X(0x0290, EADD_I, "eadd_i", VAR, "element += value") \
  X(0x0291, EADD_F, "eadd_f", VAR, "element += value (float)") \
  X(0x0292, EADD_S, "eadd_s", VAR, "element = element text + value text; value replaced by it") \
  X(0x0298, ESUB_I, "esub_i", VAR, "element -= value") \
  X(0x0299, ESUB_F, "esub_f", VAR, "element -= value (float)") \
  X(0x02A0, ESHL, "eshl", VAR, "element <<= value & 31") \
  X(0x02A8, ESHR, "eshr", VAR, "element >>= value & 31") \
  X(0x02B0, EAND, "eand", VAR, "element &= value") \
  X(0x02B8, EXOR, "exor", VAR, "element ^= value") \
  X(0x02C0, EOR, "eor", VAR, "element |= value") \
  X(0x02D0, ESET_I_POP, "eset_i_pop", VAR, "element = value bits; pop") \
  X(0x02D1, ESET_F_POP, "eset_f_pop", VAR, "element = value bits; pop") \
  X(0x02D2, ESET_S_POP, "eset_s_pop", VAR, "element = value string; pop") \
  X(0x02D8, EMUL_I_POP, "emul_i_pop", VAR, "element *= value; pop") \
  X(0x02D9, EMUL_F_POP, "emul_f_pop", VAR, "element *= value bits read as integer; pop") \
  X(0x02E0, EDIV_I_POP, "ediv_i_pop", VAR, "element /= value; pop") \
  X(0x02E1, EDIV_F_POP, "ediv_f_pop", VAR, "element /= value (float); pop") \
  X(0x02E8, EMOD_I_POP, "emod_i_pop", VAR, "element %= value; pop") \
  X(0x02F0, EADD_I_POP, "eadd_i_pop", VAR, "element += value; pop") \
  X(0x02F1, EADD_F_POP, "eadd_f_pop", VAR, "element += value (float); pop") \
  X(0x02F2, EADD_S_POP, "eadd_s_pop", VAR, "element = element text + value text; pop") \
  X(0x02F8, ESUB_I_POP, "esub_i_pop", VAR, "element -= value; pop") \
  X(0x02F9, ESUB_F_POP, "esub_f_pop", VAR, "element -= value (float); pop") \
  X(0x0300, ESHL_POP, "eshl_pop", VAR, "element <<= value & 31; pop") \
  X(0x0308, ESHR_POP, "eshr_pop", VAR, "element >>= value & 31; pop") \
  X(0x0310, EAND_POP, "eand_pop", VAR, "element &= value; pop") \
  X(0x0318, EXOR_POP, "exor_pop", VAR, "element ^= value; pop") \
  X(0x0320, EOR_POP, "eor_pop", VAR, "element |= value; pop") \
  X(0x0800, PUSH_I, "push_i", INT, "push an integer") \
  X(0x0801, PUSH_S, "push_s", BYTES, "push a new string of the operand bytes (NUL included)") \
  X(0x0802, LOAD, "load", VAR, "push a copy of a variable (increment and unary forms in the flags)") \
  X(0x0803, PUSH_F, "push_f", FLOAT, "push a float") \
  X(0x080F, CALL, "call", CALL, "call a script function, keeping its result") \
  X(0x0810, CALL_VOID, "call_void", CALL, "call a script function, discarding its result") \
  X(0x0829, LOCALS, "locals", TYPES, "push a default value per type byte (local 0 first)") \
  X(0x082B, RET, "ret", NONE, "return (or continue at the frame's resume address)") \
  X(0x082C, JMP, "jmp", REL, "jump") \
  X(0x082D, JT, "jt", REL, "pop; jump if true") \
  X(0x082E, JF, "jf", REL, "pop; jump if false") \
  X(0x082F, POP, "pop", NONE, "pop and destroy the top") \
  X(0x0830, SWITCH, "switch", REL, "move the top into the case variable; jump") \
  X(0x0831, CASE, "case", REL, "jump unless the case variable equals the top (kept)") \
  X(0x0832, CASE_LT, "case_lt", REL, "jump unless the case variable < top") \
  X(0x0833, CASE_GT, "case_gt", REL, "jump unless the case variable > top") \
  X(0x0834, SYS, "sys", SYS, "system call, keeping its result") \
  X(0x0835, SYS_VOID, "sys_void", SYS, "system call, discarding its result") \
  X(0x0836, PARAMS, "params", TYPES, "check the arguments against the type bytes") \
  X(0x0837, LOAD_ELEM, "load_elem", VAR, "pop indices, push a copy of the array element") \
  X(0x0838, CASE_GE, "case_ge", REL, "jump unless the case variable >= top") \
  X(0x0839, CASE_LE, "case_le", REL, "jump unless the case variable <= top") \
  X(0x083A, LINE, "line", LINE, "set the frame's line and the read mark") \
  X(0x083B, ON_A, "on_a", REL, "decide handler = target; jump now when decide is pending") \
  X(0x083C, ON_C, "on_c", REL, "third-button handler = target; jump now when pending") \
  X(0x083D, ON_B, "on_b", REL, "cancel handler = target; jump now when pending") \
  X(0x083E, FTOI, "ftoi", NONE, "top float to integer, truncating") \
  X(0x083F, ITOF, "itof", NONE, "top integer to float") \
  X(0x0840, TEXT, "text", BYTES, "append message text") \
  X(0x0841, PROC, "proc", NONE, "flush the pending message") \
  X(0x0842, CTRL, "ctrl", BYTES, "message control sequence") \
  X(0x0843, ON_ALL, "on_all", REL, "all three handlers = target; jump now when one is pending") \
  X(0x0844, OFF_ALL, "off_all", NONE, "clear the three handlers") \
  X(0x0845, EXIT_SET, "exit_set", REL, "exit target = target") \
  X(0x0846, EXIT, "exit", NONE, "continue at the nearest frame's exit target ahead of its code") \
  X(0x0847, RESUME, "resume", REL, "resume address = target") \
  X(0x0850, JTAB, "jtab", TABLE, "pop k; jump by entry k (out of range: the last)")
