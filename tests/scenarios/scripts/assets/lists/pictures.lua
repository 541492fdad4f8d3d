-- The asset lists of the bindings scenario: each names the files it loads.
gPictures = { "images/*" }
gSpare = { "images/dot.png" }
