-- A file ReadFile runs; its result comes back to the caller.
return { width = 640, height = 480 }
