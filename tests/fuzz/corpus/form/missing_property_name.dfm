object Form1: TForm1
  = 1
end
