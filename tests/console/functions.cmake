# Tests of the host's functions are added here as they are written.
