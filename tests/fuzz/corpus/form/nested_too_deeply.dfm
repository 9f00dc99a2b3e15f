object o1: T
object o2: T
object o3: T
object o4: T
object o5: T
object o6: T
object o7: T
object o8: T
object o9: T
object o10: T
object o11: T
object o12: T
object o13: T
object o14: T
object o15: T
object o16: T
object o17: T
object o18: T
object o19: T
object o20: T
object o21: T
object o22: T
object o23: T
object o24: T
object o25: T
object o26: T
object o27: T
object o28: T
object o29: T
object o30: T
object o31: T
object o32: T
object o33: T
object o34: T
object o35: T
object o36: T
object o37: T
object o38: T
object o39: T
object o40: T
object o41: T
object o42: T
object o43: T
object o44: T
object o45: T
object o46: T
object o47: T
object o48: T
object o49: T
object o50: T
object o51: T
object o52: T
object o53: T
object o54: T
object o55: T
object o56: T
object o57: T
object o58: T
object o59: T
object o60: T
object o61: T
object o62: T
object o63: T
object o64: T
object o65: T
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
