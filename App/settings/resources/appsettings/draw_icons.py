#!/usr/bin/env python3
# Draws the search-engine section's manage-button arrows (run once; the PNGs are kept in imgs/).
import os, sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', 'ui', 'resources'))
import icondraw
icondraw.S = 64
W = .05
# A chevron: closed (pointing right) and open (pointing down).
icondraw.draw(os.path.join(here, 'imgs', 'right_arrow_64px.png'),
              [('line', .38, .22, .66, .5, W), ('line', .66, .5, .38, .78, W)], (90, 90, 90))
icondraw.draw(os.path.join(here, 'imgs', 'down_arrow_64px.png'),
              [('line', .22, .38, .5, .66, W), ('line', .5, .66, .78, .38, W)], (0, 96, 230))
