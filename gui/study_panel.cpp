// This module is empty: it defines no class, function or constant.
