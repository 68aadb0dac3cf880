// The threshold-model trainer's library holds nothing yet: loading it defines
// no names and runs no code.
