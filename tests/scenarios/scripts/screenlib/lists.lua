-- An asset list for Load: the pictures of the options screen.
gPictures = { "scripts/screenlib/splash.png" }
