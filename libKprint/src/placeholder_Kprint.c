/* placeholder until the library's first sources */
